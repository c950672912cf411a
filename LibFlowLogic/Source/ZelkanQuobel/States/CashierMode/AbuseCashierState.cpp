#include "LibFlowLogic/Source/ZelkanQuobel/States/CashierMode/AbuseCashierState.h"

#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace flowLogic {

AbuseCashierState::AbuseCashierState(my_context ctx) : my_base(ctx)
{
    SCO_LOG("StateMachineImplementation", TRACE) << "Enter Abuse Cashier state";
}

AbuseCashierState::~AbuseCashierState()
{
    SCO_LOG("StateMachineImplementation", TRACE) << "Exit Abuse Cashier state";
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
