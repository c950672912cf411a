/*
 * Supplies the real clocks behind SecurityClock's virtual methods. UTC and local time of day come
 * from Boost's microsecond clock, and the monotonic stamp is steady_clock's time since its epoch
 * in whole microseconds. That epoch is unspecified, so only differences between stamps mean
 * anything.
 */
#include "LibFlowLogic/Source/WeightSecurityLogic/SecurityClock.h"

#include <chrono>

#include <boost/date_time/posix_time/posix_time.hpp>

namespace zarn {
namespace sco {

SecurityClock::~SecurityClock() {}

boost::posix_time::ptime SecurityClock::utcNow()
{
    return boost::posix_time::microsec_clock::universal_time();
}

int64_t SecurityClock::monotonicMicros()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

boost::posix_time::time_duration SecurityClock::localTimeOfDay()
{
    return boost::posix_time::microsec_clock::local_time().time_of_day();
}

} // namespace sco
} // namespace zarn
