#include "LibFlowLogic/Source/ZelkanQuobel/States/CashierMode/UnloadCashierState.h"

#include "LibFlowLogic/Source/ZelkanQuobel/Machine.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace flowLogic {

UnloadCashierState::UnloadCashierState(my_context ctx) : my_base(ctx)
{
    SCO_LOG("StateMachineImplementation", TRACE) << "Enter Unload Cashier state";
    context<StateMachineImplementation::Machine>().reportSessionState(SessionStateType::UNLOAD);
}

UnloadCashierState::~UnloadCashierState()
{
    SCO_LOG("StateMachineImplementation", TRACE) << "Exit Unload Cashier state";
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
