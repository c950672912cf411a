#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/AbuseTwcState.h"

#include "LibFlowLogic/Source/ZelkanQuobel/Machine.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace flowLogic {

AbuseTwcState::AbuseTwcState(my_context ctx) : my_base(ctx)
{
    SCO_LOG("StateMachineImplementation", INFO) << "Enter AbuseTwcState state";
    StateMachineImplementation::Machine& machine = context<StateMachineImplementation::Machine>();
    machine.sendAbuse(AbuseType::TWC);
    machine.reportSessionState(SessionStateType::ABUSE);
}

AbuseTwcState::~AbuseTwcState()
{
    SCO_LOG("StateMachineImplementation", TRACE) << "Exit AbuseTwcState state";
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
