#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/Session/MovingState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/Session/Moving/WaitingState.h"

#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace flowLogic {

MovingState::MovingState(my_context ctx) : my_base(ctx)
{
    SCO_LOG("StateMachineImplementation", TRACE) << "Enter Moving state";
}

MovingState::~MovingState()
{
    SCO_LOG("StateMachineImplementation", TRACE) << "Exit Moving state";
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
