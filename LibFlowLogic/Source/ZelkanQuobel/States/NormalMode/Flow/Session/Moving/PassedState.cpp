#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/Session/Moving/PassedState.h"

#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace flowLogic {

PassedState::PassedState(my_context ctx) : my_base(ctx)
{
    SCO_LOG("StateMachineImplementation", TRACE) << "Enter Passed state";
}

PassedState::~PassedState()
{
    SCO_LOG("StateMachineImplementation", TRACE) << "Exit Passed state";
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
