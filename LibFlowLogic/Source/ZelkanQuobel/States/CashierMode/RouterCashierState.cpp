/*
 * Picks the cashier-mode substate to start in from the machine's stored session state. The
 * constructor reads that state and reposts one of three events to itself: an ErrorEvent, an
 * AbuseEvent, or the event built by routedSessionEvent. Its own reactions then transit to the
 * matching substate. Routed requests carry m_routedRequestResult, so the true each reaction sets
 * reaches no outside caller, and the Error and Abuse routes set no result at all.
 */
#include "LibFlowLogic/Source/ZelkanQuobel/States/CashierMode/RouterCashierState.h"

#include "LibFlowLogic/Source/ZelkanQuobel/States/CashierMode/AbuseCashierState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/CashierMode/ErrorCashierState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/CashierMode/IdleCashierState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/CashierMode/LoadCashierState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/CashierMode/PayCashierState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/CashierMode/PayFailCashierState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/CashierMode/SessionCashierState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/CashierMode/UnloadCashierState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/RoutedSessionEvent.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/StateLog.h"

namespace zarn {
namespace sco {
namespace flowLogic {

RouterCashierState::RouterCashierState(my_context ctx)
    : my_base(ctx)
{
    StateMachineImplementation::Machine& machine = context<StateMachineImplementation::Machine>();
    STATE_LOG(TRACE) << "Enter Router Cashier state";
    SessionStateType state;
    // The two branches differ only in the flag handed to getSessionState, and that flag equals the
    // auto-resume setting.
    if (machine.getCashierAutoResume())
    {
        state = machine.getSessionState(true);
        STATE_LOG(INFO) << "Auto resuming any Error/Abuse";
    }
    else
    {
        state = machine.getSessionState(false);
    }
    // ERROR and ABUSE get their own events. Every other stored state takes the routed path,
    // including one the helper cannot map.
    switch (state)
    {
    case SessionStateType::ERROR:
        // The event is reposted rather than taken by a transit here, because transit is only
        // allowed inside a reaction; react(const ErrorEvent&) then performs the move.
        context<StateMachineImplementation::Machine>().repost(*this, ErrorEvent());
        break;
    case SessionStateType::ABUSE:
        context<StateMachineImplementation::Machine>().repost(*this, AbuseEvent());
        break;
    default:
        // Only a routed request carries an answer channel.
        m_routedRequestResult = makeRequestResult("routed cashier request");
        // A null pointer means routedSessionEvent found no event for this session state.
        if (boost::intrusive_ptr<const boost::statechart::event_base> event =
                routedSessionEvent(machine, state, m_routedRequestResult))
        {
            context<StateMachineImplementation::Machine>().repost(*this, *event);
        }
        else
        {
            // Waits here: the next routing request from the front moves on.
            STATE_LOG(ERROR) << "Invalid SessionState";
        }
        break;
    }
}

RouterCashierState::~RouterCashierState()
{
    STATE_LOG(TRACE) << "Exit Router Cashier state";
}

boost::statechart::result RouterCashierState::react(const StartSessionEvent& event)
{
    STATE_LOG(TRACE) << "StartSessionEvent, transition to Session Cashier state";
    event.result->setValue(true);
    // SessionCashierState purges articles left from earlier on entry and reports OPEN.
    return transit<SessionCashierState>();
}

boost::statechart::result RouterCashierState::react(const PaySessionEvent& event)
{
    STATE_LOG(TRACE) << "PaySessionEvent, transition to Pay Cashier state";
    event.result->setValue(true);
    return transit<PayCashierState>();
}

boost::statechart::result RouterCashierState::react(const EndSessionEvent& event)
{
    STATE_LOG(TRACE) << "EndSessionEvent, transition to Idle Cashier state";
    // Unlike PayCashierState's EndSessionEvent reaction, this path goes idle without calling
    // endPurchase.
    event.result->setValue(true);
    return transit<IdleCashierState>();
}

boost::statechart::result RouterCashierState::react(const ErrorEvent&)
{
    STATE_LOG(TRACE) << "ErrorEvent, transition to Error Cashier state";
    // Sets no result, unlike the session reactions in this state.
    return transit<ErrorCashierState>();
}

boost::statechart::result RouterCashierState::react(const AbuseEvent&)
{
    STATE_LOG(TRACE) << "AbuseEvent, transition to Abuse Cashier state";
    return transit<AbuseCashierState>();
}

boost::statechart::result RouterCashierState::react(const LoadEnterEvent& event)
{
    STATE_LOG(TRACE) << "LoadEnterEvent received, Transition to Load Cashier state";
    // The LoadEnter, UnloadEnter and PayFailEnter routes keep the purchase open; only the end
    // events of the states they reach call endPurchase.
    event.result->setValue(true);
    return transit<LoadCashierState>();
}

boost::statechart::result RouterCashierState::react(const UnloadEnterEvent& event)
{
    STATE_LOG(TRACE) << "UnloadEnterEvent received, Transition to Unload Cashier state";
    event.result->setValue(true);
    return transit<UnloadCashierState>();
}

boost::statechart::result RouterCashierState::react(const PayFailEnterEvent& event)
{
    STATE_LOG(TRACE) << "PayFailEnterEvent received, Transition to PayFail Cashier state";
    event.result->setValue(true);
    return transit<PayFailCashierState>();
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
