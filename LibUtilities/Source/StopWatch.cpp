/*
 * Times spans on the steady clock: getTime gives start() to stop(), elapsedTime start() to now,
 * both cut to whole units of the precision through microseconds. In multiple mode each stop() also
 * adds its span to the series, whose statistics getTimeMeasurements computes before returning a
 * copy.
 */
#include "LibUtilities/Source/StopWatch.h"

namespace zarn {
namespace sco {

StopWatch::StopWatch(StopWatchPrecision_t precision, bool multiple)
    : m_start(Clock::now()), m_stop(Clock::now()), m_precision(precision), m_multiple(multiple)
{
    m_measurements.setPrecision(precision);
}

void StopWatch::start()
{
    m_start = Clock::now();
    // Setting the stop too makes getTime read about 0 until stop() is called.
    m_stop = Clock::now();
}

void StopWatch::stop()
{
    m_stop = Clock::now();
    if (m_multiple)
    {
        const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(m_stop - m_start).count();
        m_measurements.push_back(boost::posix_time::microseconds(micros));
    }
}

void StopWatch::reset()
{
    m_start = Clock::now();
    m_stop = Clock::now();
    // With multiple mode off the series is kept, so spans pushed earlier survive a reset.
    if (m_multiple)
    {
        m_measurements.clear();
    }
}

int64_t StopWatch::getTime() const
{
    return inUnit(m_stop - m_start);
}

int64_t StopWatch::elapsedTime() const
{
    return inUnit(Clock::now() - m_start);
}

std::string StopWatch::getUnit() const
{
    return StopWatchTimeMeasurements::unitText(m_precision);
}

StopWatchTimeMeasurements StopWatch::getTimeMeasurements()
{
    m_measurements.calculateMeasurements();
    return m_measurements;
}

void StopWatch::setPrecision(StopWatchPrecision_t precision)
{
    m_precision = precision;
    m_measurements.setPrecision(precision);
}

void StopWatch::setMultiple(bool multiple)
{
    m_multiple = multiple;
}

bool StopWatch::getMultiple() const
{
    return m_multiple;
}

int64_t StopWatch::inUnit(Clock::duration duration) const
{
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(duration).count();
    // Example: 2.5 ms is 2500 µs, which gives 2 at millisecond precision.
    return StopWatchTimeMeasurements::toUnit(static_cast<int64_t>(micros), m_precision);
}

} // namespace sco
} // namespace zarn
