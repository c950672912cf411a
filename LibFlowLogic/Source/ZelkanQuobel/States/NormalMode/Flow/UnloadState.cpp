#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/UnloadState.h"

#include "LibFlowLogic/Source/ZelkanQuobel/Machine.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace flowLogic {

UnloadState::UnloadState(my_context ctx) : my_base(ctx)
{
    SCO_LOG("StateMachineImplementation", TRACE) << "Enter Unload state";
    context<StateMachineImplementation::Machine>().reportSessionState(SessionStateType::UNLOAD);
}

UnloadState::~UnloadState()
{
    SCO_LOG("StateMachineImplementation", TRACE) << "Exit Unload state";
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
