#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/Session/ReadyState.h"

#include "LibFlowLogic/Source/ZelkanQuobel/Machine.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace flowLogic {

ReadyState::ReadyState(my_context ctx) : my_base(ctx)
{
    SCO_LOG("StateMachineImplementation", TRACE) << "Enter Ready state";
    context<StateMachineImplementation::Machine>().reportSessionState(SessionStateType::OPEN);
}

ReadyState::~ReadyState()
{
    SCO_LOG("StateMachineImplementation", TRACE) << "Exit Ready state";
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
