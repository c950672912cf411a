#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "LibUtilities/Source/StopWatchTimeMeasurements.h"

namespace zarn {
namespace sco {

// Measures elapsed time in milliseconds or microseconds (precision 1). Runs on
// the steady clock, so a step of the wall clock or a daylight-saving change
// does not show in a measurement. In multiple mode each stop() adds the
// measurement to a series. Not locked: one owner at a time.
class StopWatch
{
public:
    StopWatch(StopWatchPrecision_t precision, bool multiple);
    virtual ~StopWatch() = default;

    void start();
    void stop();
    void reset();
    int64_t getTime() const;
    int64_t elapsedTime() const;
    std::string getUnit() const;
    StopWatchTimeMeasurements getTimeMeasurements();
    void setPrecision(StopWatchPrecision_t precision);
    void setMultiple(bool multiple);
    bool getMultiple() const;

private:
    typedef std::chrono::steady_clock Clock;

    int64_t inUnit(Clock::duration duration) const;

    Clock::time_point m_start;
    Clock::time_point m_stop;
    StopWatchPrecision_t m_precision;
    bool m_multiple;
    StopWatchTimeMeasurements m_measurements;
};

} // namespace sco
} // namespace zarn
