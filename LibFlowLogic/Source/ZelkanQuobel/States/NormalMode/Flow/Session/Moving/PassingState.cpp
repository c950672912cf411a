#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/Session/Moving/PassingState.h"

#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace flowLogic {

PassingState::PassingState(my_context ctx) : my_base(ctx)
{
    SCO_LOG("StateMachineImplementation", TRACE) << "Enter Passing state";
}

PassingState::~PassingState()
{
    SCO_LOG("StateMachineImplementation", TRACE) << "Exit Passing state";
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
