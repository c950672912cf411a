/*
 * Implements the abuse state inside cashier mode. On entry it reports ABUSE as the session state.
 * ResumeEvent reports the stored session state and moves to RouterCashierState. The session
 * requests handled here are answered false and discarded without a transition.
 */
#include "LibFlowLogic/Source/ZelkanQuobel/States/CashierMode/AbuseCashierState.h"

#include "LibFlowLogic/Source/ZelkanQuobel/States/CashierMode/RouterCashierState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/StateLog.h"

namespace zarn {
namespace sco {
namespace flowLogic {

AbuseCashierState::AbuseCashierState(my_context ctx) : my_base(ctx)
{
    STATE_LOG(TRACE) << "Enter Abuse Cashier state";
    context<StateMachineImplementation::Machine>().reportSessionState(SessionStateType::ABUSE);
}

AbuseCashierState::~AbuseCashierState()
{
    STATE_LOG(TRACE) << "Exit Abuse Cashier state";
}

boost::statechart::result AbuseCashierState::react(const ResumeEvent&)
{
    StateMachineImplementation::Machine& machine = context<StateMachineImplementation::Machine>();
    STATE_LOG(TRACE) << "Resume, transition to Router Cashier state";
    // The stored session state replaces ABUSE in the report before the transition.
    machine.reportSessionState(machine.getSessionState(true));
    return transit<RouterCashierState>();
}

boost::statechart::result AbuseCashierState::react(const CashierEndEvent& event)
{
    STATE_LOG(TRACE) << "Cashier end invalid, set value and stay";
    // Setting false on the request's result gives the blocked caller its answer. The same pattern
    // serves the four session events below.
    event.result->setValue(false);
    return discard_event();
}

boost::statechart::result AbuseCashierState::react(const StartSessionEvent& event)
{
    STATE_LOG(TRACE) << "Start Session invalid, set value and stay";
    event.result->setValue(false);
    return discard_event();
}

boost::statechart::result AbuseCashierState::react(const PaySessionEvent& event)
{
    STATE_LOG(TRACE) << "Pay Session invalid, set value and stay";
    event.result->setValue(false);
    return discard_event();
}

boost::statechart::result AbuseCashierState::react(const AbortPaySessionEvent& event)
{
    STATE_LOG(TRACE) << "Abort Pay Session invalid, set value and stay";
    event.result->setValue(false);
    return discard_event();
}

boost::statechart::result AbuseCashierState::react(const EndSessionEvent& event)
{
    STATE_LOG(TRACE) << "End Session invalid, set value and stay";
    event.result->setValue(false);
    return discard_event();
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
