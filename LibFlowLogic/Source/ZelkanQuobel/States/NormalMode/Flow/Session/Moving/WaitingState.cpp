#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/Session/Moving/WaitingState.h"

#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace flowLogic {

WaitingState::WaitingState(my_context ctx) : my_base(ctx)
{
    SCO_LOG("StateMachineImplementation", TRACE) << "Enter Waiting state";
}

WaitingState::~WaitingState()
{
    SCO_LOG("StateMachineImplementation", TRACE) << "Exit Waiting state";
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
