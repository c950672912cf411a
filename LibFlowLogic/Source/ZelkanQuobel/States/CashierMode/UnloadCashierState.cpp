/*
 * Runs the cashier-mode UNLOAD session, which is reported to the machine on entry. UnloadEndEvent
 * ends the purchase and goes to IdleCashierState. PayFailEnterEvent moves to PAYFAIL with the
 * purchase still open. Both answer true before they transit, and any other event falls through to
 * CashierModeState.
 */
#include "LibFlowLogic/Source/ZelkanQuobel/States/CashierMode/UnloadCashierState.h"

#include "LibFlowLogic/Source/ZelkanQuobel/States/CashierMode/IdleCashierState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/CashierMode/PayFailCashierState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/Machine.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/StateLog.h"

namespace zarn {
namespace sco {
namespace flowLogic {

UnloadCashierState::UnloadCashierState(my_context ctx) : my_base(ctx)
{
    STATE_LOG(TRACE) << "Enter Unload state";
    context<StateMachineImplementation::Machine>().reportSessionState(SessionStateType::UNLOAD);
}

UnloadCashierState::~UnloadCashierState()
{
    STATE_LOG(TRACE) << "Exit Unload state";
}

boost::statechart::result UnloadCashierState::react(const UnloadEndEvent& event)
{
    STATE_LOG(TRACE) << "UnloadEndEvent received, Transition to Closed state";
    // Called before the transit, so the purchase is closed by the time the idle state is entered.
    context<StateMachineImplementation::Machine>().endPurchase();
    event.result->setValue(true);
    return transit<IdleCashierState>();
}

boost::statechart::result UnloadCashierState::react(const PayFailEnterEvent& event)
{
    STATE_LOG(TRACE) << "PayFailEnterEvent received, Transition to PayFail state";
    event.result->setValue(true);
    return transit<PayFailCashierState>();
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
