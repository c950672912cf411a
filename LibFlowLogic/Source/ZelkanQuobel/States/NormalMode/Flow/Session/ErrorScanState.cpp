#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/Session/ErrorScanState.h"

#include "LibFlowLogic/Source/ZelkanQuobel/Machine.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace flowLogic {

ErrorScanState::ErrorScanState(my_context ctx) : my_base(ctx)
{
    SCO_LOG("StateMachineImplementation", INFO) << "Enter ErrorScan state";
    StateMachineImplementation::Machine& machine = context<StateMachineImplementation::Machine>();
    machine.stopEntry();
    machine.setErrorType(ErrorType::SCAN);
    machine.sendError(ErrorType::SCAN);
    machine.reportSessionState(SessionStateType::ERROR);
}

ErrorScanState::~ErrorScanState()
{
    SCO_LOG("StateMachineImplementation", TRACE) << "Exit ErrorScan state";
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
