#include "LibFlowLogic/Source/ZelkanQuobel/States/CashierMode/PayCashierState.h"

#include "LibFlowLogic/Source/ZelkanQuobel/Machine.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace flowLogic {

PayCashierState::PayCashierState(my_context ctx) : my_base(ctx)
{
    SCO_LOG("StateMachineImplementation", TRACE) << "Enter Pay Cashier state";
    context<StateMachineImplementation::Machine>().reportSessionState(SessionStateType::PAY);
}

PayCashierState::~PayCashierState()
{
    SCO_LOG("StateMachineImplementation", TRACE) << "Exit Pay Cashier state";
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
