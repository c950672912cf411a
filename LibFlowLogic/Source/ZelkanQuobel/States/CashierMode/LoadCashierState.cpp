/*
 * Runs the cashier-mode LOAD session, which is reported to the machine on entry. LoadEndEvent ends
 * the purchase and goes to IdleCashierState. PayFailEnterEvent moves to PAYFAIL and leaves the
 * purchase open. Both reactions answer true on the event's result before they transit, and every
 * other event falls through to CashierModeState.
 */
#include "LibFlowLogic/Source/ZelkanQuobel/States/CashierMode/LoadCashierState.h"

#include "LibFlowLogic/Source/ZelkanQuobel/States/CashierMode/IdleCashierState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/CashierMode/PayFailCashierState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/Machine.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/StateLog.h"

namespace zarn {
namespace sco {
namespace flowLogic {

LoadCashierState::LoadCashierState(my_context ctx) : my_base(ctx)
{
    STATE_LOG(TRACE) << "Enter Load state";
    context<StateMachineImplementation::Machine>().reportSessionState(SessionStateType::LOAD);
}

LoadCashierState::~LoadCashierState()
{
    STATE_LOG(TRACE) << "Exit Load state";
}

boost::statechart::result LoadCashierState::react(const LoadEndEvent& event)
{
    STATE_LOG(TRACE) << "LoadEndEvent received, Transition to Idle state";
    // endPurchase runs before the transit, so the purchase is already closed when IdleCashierState
    // is built.
    context<StateMachineImplementation::Machine>().endPurchase();
    event.result->setValue(true);
    return transit<IdleCashierState>();
}

boost::statechart::result LoadCashierState::react(const PayFailEnterEvent& event)
{
    STATE_LOG(TRACE) << "PayFailEnterEvent received, Transition to PayFail state";
    event.result->setValue(true);
    return transit<PayFailCashierState>();
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
