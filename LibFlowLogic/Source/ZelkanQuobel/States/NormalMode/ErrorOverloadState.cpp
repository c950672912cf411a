#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/ErrorOverloadState.h"

#include "LibFlowLogic/Source/ZelkanQuobel/Machine.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace flowLogic {

ErrorOverloadState::ErrorOverloadState(my_context ctx) : my_base(ctx)
{
    SCO_LOG("StateMachineImplementation", INFO) << "Enter ErrorOverloadState state";
    StateMachineImplementation::Machine& machine = context<StateMachineImplementation::Machine>();
    machine.stopEntry();
    machine.sendError(ErrorType::OVERLOAD);
    machine.reportSessionState(SessionStateType::ERROR);
}

ErrorOverloadState::~ErrorOverloadState()
{
    SCO_LOG("StateMachineImplementation", TRACE) << "Exit ErrorOverloadState state";
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
