#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/PayState.h"

#include "LibFlowLogic/Source/ZelkanQuobel/Machine.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace flowLogic {

PayState::PayState(my_context ctx) : my_base(ctx)
{
    SCO_LOG("StateMachineImplementation", TRACE) << "Enter Pay state";
    context<StateMachineImplementation::Machine>().reportSessionState(SessionStateType::PAY);
}

PayState::~PayState()
{
    SCO_LOG("StateMachineImplementation", TRACE) << "Exit Pay state";
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
