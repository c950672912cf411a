/*
 * The stopped state of article mode. Entry stops the belt, posts IdleEvent(true) so OuterState can
 * report FULL or EMPTY, and replays an EnterTransportEvent that a running state remembered. Exit
 * posts IdleEvent(false). Accepted runs lead to ArticlePartialRunState. Sensor 2 turning off after
 * start-up, with no stop waiting, reports the article removed and starts a complete run.
 */
#include "LibExitLogic/Source/StateMachine/States/ArticleIdleState.h"

#include "LibExitLogic/Source/StateMachine/States/ArticleCompleteRunWithPecState.h"
#include "LibExitLogic/Source/StateMachine/States/ArticlePartialRunState.h"
#include "LibExitLogic/Source/StateMachine/States/TransportIdleState.h"
#include "LibExitLogic/Source/StateMachine/States/TransportState.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace exitLogic {

namespace sc = boost::statechart;

ArticleIdleState::ArticleIdleState(my_context context) : my_base(context)
{
    StateMachine& machine = outermost_context();
    SCO_LOG("ExitLogic", TRACE) << "Enter state ArticleIdleState, post IdleEvent" << ", BeltId:"
                                << machine.getBeltName();
    // Stopping on entry covers every way in: timeouts, sensor 2 and stops of the exit.
    machine.stopBelt();
    post_event(IdleEvent(true));
    if (machine.getEnterTransport())
    {
        SCO_LOG("ExitLogic", TRACE)
            << "Leave state ArticleIdleState since EnterTransport received, post EnterTransportEvent" << ", BeltId:"
            << machine.getBeltName();
        // Posted after IdleEvent(true), so OuterState handles the idle report first and this state
        // then moves to TransportState.
        post_event(EnterTransportEvent());
    }
    // Always cleared, so a remembered request is replayed at most once.
    machine.setEnterTransport(false);
}

ArticleIdleState::~ArticleIdleState()
{
    SCO_LOG("ExitLogic", TRACE) << "Leave state ArticleIdleState, post IdleEvent" << ", BeltId:"
                                << outermost_context().getBeltName();
    // Handled after the next state is entered; OuterState then clears m_idle, so an empty timeout
    // stops reporting EMPTY.
    post_event(IdleEvent(false));
}

sc::result ArticleIdleState::react(const RunExitEvent& event)
{
    StateMachine& machine = outermost_context();
    if (!machine.actOnRun(event))
    {
        return discard_event();
    }
    SCO_LOG("ExitLogic", TRACE) << "RunExit, Goto ArticlePartialRunState" << ", BeltId:" << machine.getBeltName();
    return transit<ArticlePartialRunState>();
}

sc::result ArticleIdleState::react(const InternalRunExitEvent& event)
{
    StateMachine& machine = outermost_context();
    // Internal runs carry only a generation, so a refusal here never marks the belt cut.
    if (!machine.actOnRun(event.stopGeneration))
    {
        return discard_event();
    }
    SCO_LOG("ExitLogic", TRACE) << "Internal run exit: Goto ArticlePartialRunState" << ", BeltId:"
                                << machine.getBeltName();
    return transit<ArticlePartialRunState>();
}

sc::result ArticleIdleState::react(const EnterTransportEvent&)
{
    SCO_LOG("ExitLogic", TRACE) << "EnterTransport mode" << ", BeltId:" << outermost_context().getBeltName();
    return transit<TransportState>();
}

sc::result ArticleIdleState::react(const SensorOffEvent& event)
{
    StateMachine& machine = outermost_context();
    if (event.sensorId != machine.getSensor2Id())
    {
        // Only sensor 2 off matters here; other sensors are forwarded so OuterState still records
        // them.
        return forward_event();
    }
    if (machine.getStartup())
    {
        SCO_LOG("ExitLogic", TRACE) << "Ignore SensorOffEvent before we have started" << ", BeltId:"
                                    << machine.getBeltName();
        // Before startupDone the change is only recorded, so initial sensor reports never start
        // the belt.
        return forward_event();
    }
    if (!machine.mayRunNow())
    {
        // The outer state still records the sensor.
        return forward_event();
    }
    SCO_LOG("ExitLogic", TRACE) << "Sensor 2 Off, Notify article removed and goto ArticleCompleteRunWithPecState"
                                << ", BeltId:" << machine.getBeltName();
    // The line hears of the removal before the run starts.
    machine.notifyArticleRemoved(machine.getBeltType());
    // Posted instead of forwarding: OuterState records sensor 2 off after the transition, through
    // its ProcessedSensorOffEvent reaction.
    post_event(ProcessedSensorOffEvent(event.sensorId));
    return transit<ArticleCompleteRunWithPecState>();
}

} // namespace exitLogic
} // namespace sco
} // namespace zarn
