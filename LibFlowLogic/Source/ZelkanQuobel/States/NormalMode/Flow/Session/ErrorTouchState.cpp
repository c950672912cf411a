#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/Session/ErrorTouchState.h"

#include "LibFlowLogic/Source/ZelkanQuobel/Machine.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace flowLogic {

ErrorTouchState::ErrorTouchState(my_context ctx) : my_base(ctx)
{
    SCO_LOG("StateMachineImplementation", INFO) << "Enter ErrorTouch state";
    StateMachineImplementation::Machine& machine = context<StateMachineImplementation::Machine>();
    machine.stopEntry();
    machine.setErrorType(ErrorType::TOUCH);
    machine.sendError(ErrorType::TOUCH);
    machine.reportSessionState(SessionStateType::ERROR);
}

ErrorTouchState::~ErrorTouchState()
{
    SCO_LOG("StateMachineImplementation", TRACE) << "Exit ErrorTouch state";
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
