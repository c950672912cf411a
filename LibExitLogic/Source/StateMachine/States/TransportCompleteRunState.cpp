/*
 * Runs the belt for one belt length in transportation mode. Entry starts the belt and arms a timer
 * whose expiry ends the run in TransportIdleState. Each accepted RunExitEvent re-arms the timer,
 * so the run is lengthened rather than repeated. An EnterArticleEvent is only remembered on the
 * machine; TransportIdleState's constructor posts it again once the belt is at rest. A
 * StopExitEvent cuts the run short and also clears OuterState's delayed runs.
 */
#include "LibExitLogic/Source/StateMachine/States/TransportCompleteRunState.h"

#include "LibExitLogic/Source/StateMachine/States/TransportIdleState.h"
#include "LibExitLogic/Source/StateMachine/States/RunTimer.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace exitLogic {

namespace sc = boost::statechart;

TransportCompleteRunState::TransportCompleteRunState(my_context context)
    : my_base(context)
    , m_guard(std::make_shared<TimerGuard>())
    , m_timer(outermost_context().clock(), m_guard)
{
    StateMachine& machine = outermost_context();
    SCO_LOG("ExitLogic", TRACE) << "Enter state TransportCompleteRunState" << ", BeltId:" << machine.getBeltName();
    machine.startBelt();
    armTimer();
}

TransportCompleteRunState::~TransportCompleteRunState()
{
    SCO_LOG("ExitLogic", TRACE) << "Leave state TransportCompleteRunState" << ", BeltId:"
                                << outermost_context().getBeltName();
    // Kills the guard the timer was built with while this state still exists; the timer keeps its
    // own shared reference to it.
    m_guard->kill();
}

void TransportCompleteRunState::armTimer()
{
    // The run lasts one belt length from now; with a 1000 ms belt the timer fires 1000 ms after
    // this call.
    armTimerDone(m_timer, outermost_context(), outermost_context().getBeltLength());
}

sc::result TransportCompleteRunState::react(const TimerEvent&)
{
    SCO_LOG("ExitLogic", TRACE) << "Timeout. Goto TransportIdleState" << ", BeltId:"
                                << outermost_context().getBeltName();
    return transit<TransportIdleState>();
}

sc::result TransportCompleteRunState::react(const RunExitEvent& event)
{
    // A request mayRun refuses changes nothing, so the run keeps its current end.
    if (!outermost_context().mayRun(event))
    {
        return discard_event();
    }
    SCO_LOG("ExitLogic", TRACE) << "RunExit, rearm timer and stay in  TransportCompleteRunState" << ", BeltId:"
                                << outermost_context().getBeltName();
    // Restarts the full belt length from now: a request 300 ms into a 1000 ms run moves its end
    // from 1000 ms to 1300 ms.
    armTimer();
    return discard_event();
}

sc::result TransportCompleteRunState::react(const EnterArticleEvent&)
{
    SCO_LOG("ExitLogic", TRACE) << "Remember EnterArticleEvent" << ", BeltId:" << outermost_context().getBeltName();
    outermost_context().setEnterArticle(true);
    // Discarding keeps the run going; the mode change waits until the belt is at rest.
    return discard_event();
}

sc::result TransportCompleteRunState::react(const StopExitEvent&)
{
    SCO_LOG("ExitLogic", TRACE) << "StopExitEvent: BeltId:" << outermost_context().getBeltName();
    outermost_context().markCutByStop();
    // Drops every pending delayed run, so none of them starts the belt again after this stop.
    context<OuterState>().clearSyncTimers();
    return transit<TransportIdleState>();
}

} // namespace exitLogic
} // namespace sco
} // namespace zarn
