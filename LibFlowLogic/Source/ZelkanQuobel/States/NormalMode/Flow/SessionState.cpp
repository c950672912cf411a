#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/SessionState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/Session/ReadyState.h"

#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace flowLogic {

SessionState::SessionState(my_context ctx) : my_base(ctx)
{
    SCO_LOG("StateMachineImplementation", TRACE) << "Enter Session state";
}

SessionState::~SessionState()
{
    SCO_LOG("StateMachineImplementation", TRACE) << "Exit Session state";
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
