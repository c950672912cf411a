#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/ErrorIncState.h"

#include "LibFlowLogic/Source/ZelkanQuobel/Machine.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace flowLogic {

ErrorIncState::ErrorIncState(my_context ctx) : my_base(ctx)
{
    SCO_LOG("StateMachineImplementation", INFO) << "Enter ErrorInc state";
    StateMachineImplementation::Machine& machine = context<StateMachineImplementation::Machine>();
    machine.stopEntry();
    machine.setErrorType(ErrorType::INC);
    machine.sendError(ErrorType::INC);
    machine.reportSessionState(SessionStateType::ERROR);
}

ErrorIncState::~ErrorIncState()
{
    SCO_LOG("StateMachineImplementation", TRACE) << "Exit ErrorInc state";
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
