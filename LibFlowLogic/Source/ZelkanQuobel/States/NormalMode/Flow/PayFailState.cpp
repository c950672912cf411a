#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/PayFailState.h"

#include "LibFlowLogic/Source/ZelkanQuobel/Machine.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace flowLogic {

PayFailState::PayFailState(my_context ctx) : my_base(ctx)
{
    SCO_LOG("StateMachineImplementation", TRACE) << "Enter PayFail state";
    context<StateMachineImplementation::Machine>().reportSessionState(SessionStateType::PAYFAIL);
}

PayFailState::~PayFailState()
{
    SCO_LOG("StateMachineImplementation", TRACE) << "Exit PayFail state";
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
