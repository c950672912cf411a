#pragma once

#include <cstdint>

#include <boost/date_time/posix_time/posix_time_types.hpp>

namespace zarn {
namespace sco {

// The clocks a security handler reads: UTC for article identity and log lines,
// a monotonic stamp for ages and intervals, and the local time of day for the
// random-check draw. Tests put a manual one in its place.
class SecurityClock
{
public:
    virtual ~SecurityClock();
    virtual boost::posix_time::ptime utcNow();
    // Microseconds on a clock that never steps back.
    virtual int64_t monotonicMicros();
    virtual boost::posix_time::time_duration localTimeOfDay();
};

} // namespace sco
} // namespace zarn
