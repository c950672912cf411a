/*
 * A partial run of the belt in article mode. Entry starts the belt and arms a timer for the
 * partial run length, and each accepted run arms it again. On expiry the belt goes idle if sensor
 * 2 is on or a stop is waiting; otherwise it goes on to a complete run. A stop of the exit marks
 * the belt cut, clears the sync timers and goes idle.
 */
#include "LibExitLogic/Source/StateMachine/States/ArticlePartialRunState.h"

#include "LibExitLogic/Source/StateMachine/States/ArticleCompleteRunWithPecState.h"
#include "LibExitLogic/Source/StateMachine/States/ArticleIdleState.h"
#include "LibExitLogic/Source/StateMachine/States/RunTimer.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace exitLogic {

namespace sc = boost::statechart;

ArticlePartialRunState::ArticlePartialRunState(my_context context)
    : my_base(context)
    , m_guard(std::make_shared<TimerGuard>())
    , m_timer(outermost_context().clock(), m_guard)
{
    StateMachine& machine = outermost_context();
    SCO_LOG("ExitLogic", TRACE) << "Enter state ArticlePartialRunState" << ", BeltId:" << machine.getBeltName();
    // The belt is commanded on even when it was already running, as when coming from the complete
    // run state.
    machine.startBelt();
    armTimer(machine.getPartialRunLength());
}

ArticlePartialRunState::~ArticlePartialRunState()
{
    SCO_LOG("ExitLogic", TRACE) << "Leave state ArticlePartialRunState" << ", BeltId:"
                                << outermost_context().getBeltName();
    m_guard->kill();
}

void ArticlePartialRunState::armTimer(const boost::posix_time::time_duration& duration)
{
    armTimerDone(m_timer, outermost_context(), duration);
}

sc::result ArticlePartialRunState::react(const RunExitEvent& event)
{
    StateMachine& machine = outermost_context();
    if (machine.actOnRun(event))
    {
        SCO_LOG("ExitLogic", TRACE) << "RunExit rearm timer and stay in ArticlePartialRunState" << ", BeltId:"
                                    << machine.getBeltName();
        // Arms the same timer again for a whole partial run length, measured from this run
        // request.
        armTimer(machine.getPartialRunLength());
    }
    // Discarded either way: a refused run does not end the partial run already under way.
    return discard_event();
}

sc::result ArticlePartialRunState::react(const EnterTransportEvent&)
{
    SCO_LOG("ExitLogic", TRACE) << "Remember EnterTransport" << ", BeltId:" << outermost_context().getBeltName();
    outermost_context().setEnterTransport(true);
    return discard_event();
}

sc::result ArticlePartialRunState::react(const TimerEvent&)
{
    StateMachine& machine = outermost_context();
    // Sensor 2 on at expiry means no complete run; the idle state stops the belt.
    if (machine.isSensor2On())
    {
        SCO_LOG("ExitLogic", TRACE) << "Articles at sensor 2; Goto ArticleIdleState" << ", BeltId:"
                                    << machine.getBeltName();
        return transit<ArticleIdleState>();
    }
    if (!machine.mayRunNow())
    {
        // The stop is on its way: no complete run.
        return transit<ArticleIdleState>();
    }
    SCO_LOG("ExitLogic", TRACE) << "No articles at sensor 2; Goto ArticleCompleteRunWithPecState" << ", BeltId:"
                                << machine.getBeltName();
    // The complete run starts the belt again and waits for sensor 2 or the belt length.
    return transit<ArticleCompleteRunWithPecState>();
}

sc::result ArticlePartialRunState::react(const StopExitEvent&)
{
    SCO_LOG("ExitLogic", TRACE) << "StopExitEvent: BeltId:" << outermost_context().getBeltName();
    // A later onlyIfCut delayed run can then resume this belt.
    outermost_context().markCutByStop();
    // This reaction consumes the stop, so the sync timers are cleared here; the idle state stops
    // the belt.
    context<OuterState>().clearSyncTimers();
    return transit<ArticleIdleState>();
}

} // namespace exitLogic
} // namespace sco
} // namespace zarn
