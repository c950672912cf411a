#pragma once

#include <boost/date_time/posix_time/posix_time_duration.hpp>

#include "LibExitLogic/Source/StateMachine/GuardedTimer.h"

namespace zarn {
namespace sco {
namespace exitLogic {

class StateMachine;

// Arms (or re-arms) a run state's timer: on expiry the belt's machine is told
// timerDone; a stale expiry is only logged.
void armTimerDone(GuardedTimer& timer, StateMachine& machine, const boost::posix_time::time_duration& duration);

} // namespace exitLogic
} // namespace sco
} // namespace zarn
