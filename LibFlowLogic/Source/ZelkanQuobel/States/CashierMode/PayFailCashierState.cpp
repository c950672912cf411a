/*
 * Runs the cashier-mode PAYFAIL session, which is reported on entry and which the session resumes
 * from. LoadEnterEvent goes to LOAD, UnloadEnterEvent to UNLOAD, PaySessionEvent back to PAY, and
 * PayFailResumeToClosedEvent ends the purchase and goes idle. Each reaction answers true on its
 * result. LOAD, UNLOAD and PAY each come back here through PayFailEnterEvent, so the purchase
 * stays open across any number of such rounds until one of the end events closes it.
 */
#include "LibFlowLogic/Source/ZelkanQuobel/States/CashierMode/PayFailCashierState.h"

#include "LibFlowLogic/Source/ZelkanQuobel/States/CashierMode/IdleCashierState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/CashierMode/LoadCashierState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/CashierMode/PayCashierState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/CashierMode/UnloadCashierState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/Machine.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/StateLog.h"

namespace zarn {
namespace sco {
namespace flowLogic {

PayFailCashierState::PayFailCashierState(my_context ctx) : my_base(ctx)
{
    STATE_LOG(TRACE) << "Enter Pay fail state";
    context<StateMachineImplementation::Machine>().reportSessionState(SessionStateType::PAYFAIL);
}

PayFailCashierState::~PayFailCashierState()
{
    STATE_LOG(TRACE) << "Exit Pay fail state";
}

boost::statechart::result PayFailCashierState::react(const LoadEnterEvent& event)
{
    STATE_LOG(TRACE) << "PayFailResumeEvent received, Transition to Load state";
    event.result->setValue(true);
    return transit<LoadCashierState>();
}

boost::statechart::result PayFailCashierState::react(const UnloadEnterEvent& event)
{
    STATE_LOG(TRACE) << "PayFailResumeEvent received, Transition to Unload state";
    event.result->setValue(true);
    return transit<UnloadCashierState>();
}

boost::statechart::result PayFailCashierState::react(const PaySessionEvent& event)
{
    STATE_LOG(TRACE) << "PayFailResumeEvent received, Transition to Pay state";
    event.result->setValue(true);
    return transit<PayCashierState>();
}

boost::statechart::result PayFailCashierState::react(const PayFailResumeToClosedEvent& event)
{
    STATE_LOG(TRACE) << "PayFailResumeToClosedEvent received, Transition to Idle state";
    // Of the four exits from PAYFAIL, only this one ends the purchase; the other three keep it
    // open for the state they enter.
    context<StateMachineImplementation::Machine>().endPurchase();
    event.result->setValue(true);
    return transit<IdleCashierState>();
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
