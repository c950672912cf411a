#include "LibFlowLogic/Source/ZelkanQuobel/States/CashierMode/LoadCashierState.h"

#include "LibFlowLogic/Source/ZelkanQuobel/Machine.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace flowLogic {

LoadCashierState::LoadCashierState(my_context ctx) : my_base(ctx)
{
    SCO_LOG("StateMachineImplementation", TRACE) << "Enter Load Cashier state";
    context<StateMachineImplementation::Machine>().reportSessionState(SessionStateType::LOAD);
}

LoadCashierState::~LoadCashierState()
{
    SCO_LOG("StateMachineImplementation", TRACE) << "Exit Load Cashier state";
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
