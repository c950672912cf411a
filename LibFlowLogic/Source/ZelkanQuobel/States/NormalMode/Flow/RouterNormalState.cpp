/*
 * Entry point of the normal flow. On entry it asks routedSessionEvent for the event that leads to
 * the stored session state and reposts it. It then reacts to that event by transiting to Session,
 * Pay, Idle, Load, Unload or PayF ail. Before Session, and before Pay unless the stored state is
 * already PAY, it also reposts the last stable weight. Every reaction answers true through the
 * event's result.
 */
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/RouterNormalState.h"

#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/IdleState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/LoadState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/PayFailState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/PayState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/Session/ReadyState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/SessionState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/UnloadState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/RoutedSessionEvent.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/StateLog.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// The initializer list builds m_routedRequestResult, so it exists before the constructor body
// hands it to routedSessionEvent.
RouterNormalState::RouterNormalState(my_context ctx)
    : my_base(ctx), m_routedRequestResult(makeRequestResult("routed request"))
{
    StateMachineImplementation::Machine& machine = context<StateMachineImplementation::Machine>();
    STATE_LOG(TRACE) << "Enter Router Normal state";
    // A null pointer from routedSessionEvent leaves the machine in this state with only an error
    // logged.
    if (boost::intrusive_ptr<const boost::statechart::event_base> event =
            routedSessionEvent(machine, machine.getSessionState(true), m_routedRequestResult))
    {
        context<StateMachineImplementation::Machine>().repost(*this, *event);
    }
    else
    {
        // The stored state never holds the others; kept for safety.
        STATE_LOG(ERROR) << "Invalid SessionState";
    }
}

RouterNormalState::~RouterNormalState()
{
    STATE_LOG(TRACE) << "Exit Router Normal state";
}

boost::statechart::result RouterNormalState::react(const StartSessionEvent& event)
{
    STATE_LOG(TRACE) << "StartSessionEvent, transition to Session state";
    STATE_LOG(TRACE) << "Post Last stable weight event";
    {
        StateMachineImplementation::Machine& machine = context<StateMachineImplementation::Machine>();
        // The last stable weight is reposted alongside the transit, so a weight reading is
        // available to the Session state that follows.
        machine.repost(*this, machine.lastStableWeight());
    }
    event.result->setValue(true);
    return transit<SessionState>();
}

boost::statechart::result RouterNormalState::react(const PaySessionEvent& event)
{
    StateMachineImplementation::Machine& machine = context<StateMachineImplementation::Machine>();
    STATE_LOG(TRACE) << "PaySessionEvent, transition to Pay state";
    // When the stored state is already PAY, the last weight is not reposted.
    if (machine.getSessionState(true) != SessionStateType::PAY)
    {
        STATE_LOG(TRACE) << "Post Last stable weight event";
        context<StateMachineImplementation::Machine>().repost(*this, machine.lastStableWeight());
    }
    event.result->setValue(true);
    return transit<PayState>();
}

// Unlike PayState, going to Idle from here does not call endPurchase.
boost::statechart::result RouterNormalState::react(const EndSessionEvent& event)
{
    STATE_LOG(TRACE) << "EndSessionEvent, transition to Idle state";
    event.result->setValue(true);
    return transit<IdleState>();
}

boost::statechart::result RouterNormalState::react(const LoadEnterEvent& event)
{
    STATE_LOG(TRACE) << "LoadEnterEvent received, Transition to Load state";
    event.result->setValue(true);
    return transit<LoadState>();
}

boost::statechart::result RouterNormalState::react(const UnloadEnterEvent& event)
{
    STATE_LOG(TRACE) << "UnloadEnterEvent received, Transition to Unload state";
    event.result->setValue(true);
    return transit<UnloadState>();
}

boost::statechart::result RouterNormalState::react(const PayFailEnterEvent& event)
{
    STATE_LOG(TRACE) << "PayFailEnterEvent received, Transition to PayFail state";
    event.result->setValue(true);
    return transit<PayFailState>();
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
