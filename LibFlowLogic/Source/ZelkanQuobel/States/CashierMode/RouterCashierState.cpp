#include "LibFlowLogic/Source/ZelkanQuobel/States/CashierMode/RouterCashierState.h"

#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace flowLogic {

RouterCashierState::RouterCashierState(my_context ctx) : my_base(ctx)
{
    SCO_LOG("StateMachineImplementation", TRACE) << "Enter Router Cashier state";
}

RouterCashierState::~RouterCashierState()
{
    SCO_LOG("StateMachineImplementation", TRACE) << "Exit Router Cashier state";
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
