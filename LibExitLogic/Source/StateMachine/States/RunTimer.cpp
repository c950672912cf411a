/*
 * Arms a run state's timer so that its expiry calls the machine's timerDone, while a cancellation
 * only writes a debug log line naming the belt.
 */
#include "LibExitLogic/Source/StateMachine/States/RunTimer.h"

#include <string>

#include "LibExitLogic/Source/StateMachine/StateMachine.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace exitLogic {

void armTimerDone(GuardedTimer& timer, StateMachine& machine, const boost::posix_time::time_duration& duration)
{
    StateMachine* target = &machine;
    // Copied by value, so the cancel callback's log line never reads from the machine.
    const std::string name = target->getBeltName();
    timer.start(
        duration, [target]() { target->timerDone(); },
        [name]() { SCO_LOG("ExitLogic", DEBUG) << "Timer attached to timerDone is canceled, belt: " << name; });
}

} // namespace exitLogic
} // namespace sco
} // namespace zarn
