/*
 * Runs the cashier-mode PAY session, which is reported to the machine on entry. Aborting payment
 * goes back to SessionCashierState, which reports OPEN again. Ending the session ends the purchase
 * and goes idle. A payment failure moves to PAYFAIL with the purchase still open. Each reaction
 * answers true before its transition.
 */
#include "LibFlowLogic/Source/ZelkanQuobel/States/CashierMode/PayCashierState.h"

#include "LibFlowLogic/Source/ZelkanQuobel/States/CashierMode/IdleCashierState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/CashierMode/PayFailCashierState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/CashierMode/SessionCashierState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/Machine.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/StateLog.h"

namespace zarn {
namespace sco {
namespace flowLogic {

PayCashierState::PayCashierState(my_context ctx) : my_base(ctx)
{
    STATE_LOG(TRACE) << "Enter Pay Cashier state";
    context<StateMachineImplementation::Machine>().reportSessionState(SessionStateType::PAY);
}

PayCashierState::~PayCashierState()
{
    STATE_LOG(TRACE) << "Exit Pay Cashier state";
}

boost::statechart::result PayCashierState::react(const AbortPaySessionEvent& event)
{
    STATE_LOG(TRACE) << "Abort Pay Session, transition to Cashier Session state";
    event.result->setValue(true);
    // SessionCashierState is built anew, so it purges old articles and restarts weight pairing
    // with both flags cleared.
    return transit<SessionCashierState>();
}

boost::statechart::result PayCashierState::react(const EndSessionEvent& event)
{
    STATE_LOG(TRACE) << "End session, transition to Idle Cashier state";
    // The purchase is ended here, while the route from RouterCashierState to idle does not call
    // endPurchase.
    context<StateMachineImplementation::Machine>().endPurchase();
    event.result->setValue(true);
    return transit<IdleCashierState>();
}

boost::statechart::result PayCashierState::react(const PayFailEnterEvent& event)
{
    STATE_LOG(TRACE) << "PayFailEnterEvent received, Transition to PayFail Cashier state";
    event.result->setValue(true);
    return transit<PayFailCashierState>();
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
