#include "LibFlowLogic/Source/ZelkanQuobel/States/CashierMode/PayFailCashierState.h"

#include "LibFlowLogic/Source/ZelkanQuobel/Machine.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace flowLogic {

PayFailCashierState::PayFailCashierState(my_context ctx) : my_base(ctx)
{
    SCO_LOG("StateMachineImplementation", TRACE) << "Enter PayFail Cashier state";
    context<StateMachineImplementation::Machine>().reportSessionState(SessionStateType::PAYFAIL);
}

PayFailCashierState::~PayFailCashierState()
{
    SCO_LOG("StateMachineImplementation", TRACE) << "Exit PayFail Cashier state";
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
