#include "LibFlowLogic/Source/ZelkanQuobel/States/CashierMode/SessionCashierState.h"

#include "LibFlowLogic/Source/ZelkanQuobel/Machine.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace flowLogic {

SessionCashierState::SessionCashierState(my_context ctx) : my_base(ctx)
{
    SCO_LOG("StateMachineImplementation", TRACE) << "Enter Session Cashier state";
    context<StateMachineImplementation::Machine>().reportSessionState(SessionStateType::OPEN);
}

SessionCashierState::~SessionCashierState()
{
    SCO_LOG("StateMachineImplementation", TRACE) << "Exit Session Cashier state";
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
