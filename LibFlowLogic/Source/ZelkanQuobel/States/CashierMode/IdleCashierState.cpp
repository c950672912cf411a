#include "LibFlowLogic/Source/ZelkanQuobel/States/CashierMode/IdleCashierState.h"

#include "LibFlowLogic/Source/ZelkanQuobel/Machine.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace flowLogic {

IdleCashierState::IdleCashierState(my_context ctx) : my_base(ctx)
{
    SCO_LOG("StateMachineImplementation", TRACE) << "Enter Idle Cashier state";
    context<StateMachineImplementation::Machine>().reportSessionState(SessionStateType::CLOSED);
}

IdleCashierState::~IdleCashierState()
{
    SCO_LOG("StateMachineImplementation", TRACE) << "Exit Idle Cashier state";
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
