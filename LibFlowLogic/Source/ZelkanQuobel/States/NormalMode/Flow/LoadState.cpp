#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/LoadState.h"

#include "LibFlowLogic/Source/ZelkanQuobel/Machine.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace flowLogic {

LoadState::LoadState(my_context ctx) : my_base(ctx)
{
    SCO_LOG("StateMachineImplementation", TRACE) << "Enter Load state";
    context<StateMachineImplementation::Machine>().reportSessionState(SessionStateType::LOAD);
}

LoadState::~LoadState()
{
    SCO_LOG("StateMachineImplementation", TRACE) << "Exit Load state";
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
