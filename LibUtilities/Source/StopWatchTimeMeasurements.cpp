/*
 * Keeps measured durations as time values and turns them into figures only in
 * calculateMeasurements, each duration first cut to whole units of the current precision, so a
 * later precision change applies to the whole series at the next calculation. The getters return
 * the figures of that last calculation; the average and standard deviation are kept as doubles and
 * cut to integers when read.
 */
#include "LibUtilities/Source/StopWatchTimeMeasurements.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zarn {
namespace sco {

StopWatchTimeMeasurements::StopWatchTimeMeasurements()
    : m_precision(0), m_minTime(0), m_maxTime(0), m_avgTime(0.0), m_stdDevTime(0.0), m_accumulatedTime(0)
{
}

void StopWatchTimeMeasurements::push_back(const boost::posix_time::time_duration& duration)
{
    m_measurements.push_back(duration);
}

void StopWatchTimeMeasurements::clear()
{
    m_measurements.clear();
    m_minTime = 0;
    m_maxTime = 0;
    m_avgTime = 0.0;
    m_stdDevTime = 0.0;
}

void StopWatchTimeMeasurements::calculateMeasurements()
{
    if (m_measurements.empty())
    {
        return;
    }
    // Start values that any measurement replaces, so a single measurement becomes both minimum and
    // maximum.
    int64_t minimum = std::numeric_limits<int64_t>::max();
    int64_t maximum = std::numeric_limits<int64_t>::min();
    int64_t sum = 0;
    std::vector<int64_t> values;
    values.reserve(m_measurements.size());
    for (const auto& duration : m_measurements)
    {
        // Cut before summing: 1500 µs and 2500 µs at millisecond precision become 1 and 2, sum 3,
        // average 1.5 and standard deviation 0.5, which the getters read as 1 and 0.
        const int64_t value = toUnit(duration.total_microseconds(), m_precision);
        maximum = std::max(maximum, value);
        minimum = std::min(minimum, value);
        sum += value;
        values.push_back(value);
    }
    const double count = static_cast<double>(values.size());
    const double average = static_cast<double>(sum) / count;
    double squares = 0.0;
    for (const int64_t value : values)
    {
        const double difference = static_cast<double>(value) - average;
        squares += difference * difference;
    }
    m_minTime = minimum;
    m_maxTime = maximum;
    m_accumulatedTime = sum;
    m_avgTime = average;
    // Divides by the count, not the count minus one, so a single measurement gives 0.
    m_stdDevTime = std::sqrt(squares / count);
}

uint64_t StopWatchTimeMeasurements::getSize() const
{
    return m_measurements.size();
}

int64_t StopWatchTimeMeasurements::getMinTime() const
{
    return m_minTime;
}

int64_t StopWatchTimeMeasurements::getMaxTime() const
{
    return m_maxTime;
}

int64_t StopWatchTimeMeasurements::getAccumulatedTime() const
{
    return m_accumulatedTime;
}

int64_t StopWatchTimeMeasurements::getAvgTime() const
{
    return static_cast<int64_t>(m_avgTime);
}

int64_t StopWatchTimeMeasurements::getStdDevTime() const
{
    return static_cast<int64_t>(m_stdDevTime);
}

std::string StopWatchTimeMeasurements::getUnit() const
{
    return unitText(m_precision);
}

void StopWatchTimeMeasurements::setPrecision(StopWatchPrecision_t precision)
{
    m_precision = precision;
}

int64_t StopWatchTimeMeasurements::toUnit(int64_t microseconds, StopWatchPrecision_t precision)
{
    return precision == 1 ? microseconds : microseconds / 1000;
}

std::string StopWatchTimeMeasurements::unitText(StopWatchPrecision_t precision)
{
    return precision == 1 ? "\xC2\xB5s" : "ms";
}

} // namespace sco
} // namespace zarn
