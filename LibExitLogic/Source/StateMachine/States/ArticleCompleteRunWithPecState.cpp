/*
 * A full belt-length run that begins after an article left sensor 2 in ArticleIdleState. Entry
 * starts the belt and arms a timer for the belt length. Sensor 2 turning on, the timer expiring or
 * a stop of the exit each lead to ArticleIdleState, whose entry stops the belt. An accepted run
 * switches to ArticlePartialRunState. The destructor kills the timer guard, so a late expiry
 * cannot act for a state that is gone.
 */
#include "LibExitLogic/Source/StateMachine/States/ArticleCompleteRunWithPecState.h"

#include "LibExitLogic/Source/StateMachine/States/ArticleIdleState.h"
#include "LibExitLogic/Source/StateMachine/States/ArticlePartialRunState.h"
#include "LibExitLogic/Source/StateMachine/States/RunTimer.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace exitLogic {

namespace sc = boost::statechart;

// The run timer shares this state's guard and takes its time from the machine's clock.
ArticleCompleteRunWithPecState::ArticleCompleteRunWithPecState(my_context context)
    : my_base(context)
    , m_guard(std::make_shared<TimerGuard>())
    , m_timer(outermost_context().clock(), m_guard)
{
    StateMachine& machine = outermost_context();
    SCO_LOG("ExitLogic", TRACE) << "Enter state ArticleCompleteRunWithPecState" << ", BeltId:"
                                << machine.getBeltName();
    // The result is ignored: with no line the state still waits out the timer.
    machine.startBelt();
    armTimer(machine.getBeltLength());
}

ArticleCompleteRunWithPecState::~ArticleCompleteRunWithPecState()
{
    SCO_LOG("ExitLogic", TRACE) << "Leave state ArticleCompleteRunWithPecState" << ", BeltId:"
                                << outermost_context().getBeltName();
    // Killing the guard on every exit path drops a pending expiry, so no stray TimerEvent reaches
    // the next state.
    m_guard->kill();
}

void ArticleCompleteRunWithPecState::armTimer(const boost::posix_time::time_duration& duration)
{
    armTimerDone(m_timer, outermost_context(), duration);
}

sc::result ArticleCompleteRunWithPecState::react(const RunExitEvent& event)
{
    StateMachine& machine = outermost_context();
    // A stale or refused run is dropped, and the belt keeps its complete run; a refused delayed
    // run also marks the belt cut.
    if (!machine.actOnRun(event))
    {
        return discard_event();
    }
    SCO_LOG("ExitLogic", TRACE) << "RunExit, Goto ArticlePartialRunState" << ", BeltId:" << machine.getBeltName();
    // Leaving kills this timer; the partial run state starts the belt again and arms its own
    // shorter timer.
    return transit<ArticlePartialRunState>();
}

sc::result ArticleCompleteRunWithPecState::react(const SensorOnEvent& event)
{
    StateMachine& machine = outermost_context();
    if (event.sensorId != machine.getSensor2Id())
    {
        // Other sensors go on to OuterState, which records them.
        return forward_event();
    }
    SCO_LOG("ExitLogic", TRACE) << "Sensor 2 On, Goto ArticleIdleState" << ", BeltId:" << machine.getBeltName();
    // The outer state records the sensor after the transition.
    post_event(SensorOnEvent(event.sensorId));
    // The copy posted above is handled after the transition. ArticleIdleState has no SensorOnEvent
    // reaction, so it reaches OuterState, and it is handled before the IdleEvent that the idle
    // state posts on entry.
    return transit<ArticleIdleState>();
}

sc::result ArticleCompleteRunWithPecState::react(const EnterTransportEvent&)
{
    SCO_LOG("ExitLogic", TRACE) << "Remember EnterTransport" << ", BeltId:" << outermost_context().getBeltName();
    // Not acted on while running; ArticleIdleState's constructor replays it once the belt has
    // stopped.
    outermost_context().setEnterTransport(true);
    return discard_event();
}

sc::result ArticleCompleteRunWithPecState::react(const TimerEvent&)
{
    SCO_LOG("ExitLogic", TRACE) << "Timeout. Goto ArticleIdleState" << ", BeltId:" << outermost_context().getBeltName();
    return transit<ArticleIdleState>();
}

sc::result ArticleCompleteRunWithPecState::react(const StopExitEvent&)
{
    SCO_LOG("ExitLogic", TRACE) << "StopExitEvent: BeltId:" << outermost_context().getBeltName();
    // A later onlyIfCut delayed run can then resume this belt.
    outermost_context().markCutByStop();
    // This reaction consumes the stop, so OuterState's own stop handling does not run; its sync
    // timers are cleared here instead, and the idle state stops the belt.
    context<OuterState>().clearSyncTimers();
    return transit<ArticleIdleState>();
}

} // namespace exitLogic
} // namespace sco
} // namespace zarn
