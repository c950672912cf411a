#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/ErrorAwayState.h"

#include "LibFlowLogic/Source/ZelkanQuobel/Machine.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace flowLogic {

ErrorAwayState::ErrorAwayState(my_context ctx) : my_base(ctx)
{
    SCO_LOG("StateMachineImplementation", INFO) << "Enter ErrorAway state";
    StateMachineImplementation::Machine& machine = context<StateMachineImplementation::Machine>();
    machine.stopEntry();
    machine.setErrorType(ErrorType::AWAY);
    machine.sendError(ErrorType::AWAY);
    machine.reportSessionState(SessionStateType::ERROR);
}

ErrorAwayState::~ErrorAwayState()
{
    SCO_LOG("StateMachineImplementation", TRACE) << "Exit ErrorAway state";
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
