#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/date_time/posix_time/posix_time_duration.hpp>

namespace zarn {
namespace sco {

// Unit of a stop watch: 1 microseconds, any other value milliseconds.
typedef int32_t StopWatchPrecision_t;

// A series of measured durations and its statistics, in the unit of its precision.
class StopWatchTimeMeasurements
{
public:
    StopWatchTimeMeasurements();
    virtual ~StopWatchTimeMeasurements() = default;

    void push_back(const boost::posix_time::time_duration& duration);
    // Empties the series; the accumulated time keeps its value until the next calculation.
    void clear();
    // Minimum, maximum, sum, average and population standard deviation; an
    // empty series leaves the figures as they are.
    void calculateMeasurements();

    uint64_t getSize() const;
    int64_t getMinTime() const;
    int64_t getMaxTime() const;
    int64_t getAccumulatedTime() const;
    int64_t getAvgTime() const;
    int64_t getStdDevTime() const;
    std::string getUnit() const;
    void setPrecision(StopWatchPrecision_t precision);

    // A duration in the unit of the precision, cut towards zero.
    static int64_t toUnit(int64_t microseconds, StopWatchPrecision_t precision);
    static std::string unitText(StopWatchPrecision_t precision);

private:
    StopWatchPrecision_t m_precision;
    int64_t m_minTime;
    int64_t m_maxTime;
    double m_avgTime;
    double m_stdDevTime;
    int64_t m_accumulatedTime;
    std::vector<boost::posix_time::time_duration> m_measurements;
};

} // namespace sco
} // namespace zarn
