#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/AbuseUclState.h"

#include "LibFlowLogic/Source/ZelkanQuobel/Machine.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace flowLogic {

AbuseUclState::AbuseUclState(my_context ctx) : my_base(ctx)
{
    SCO_LOG("StateMachineImplementation", INFO) << "Enter AbuseUcl state";
    StateMachineImplementation::Machine& machine = context<StateMachineImplementation::Machine>();
    machine.sendAbuse(AbuseType::UCL);
    machine.reportSessionState(SessionStateType::ABUSE);
}

AbuseUclState::~AbuseUclState()
{
    SCO_LOG("StateMachineImplementation", TRACE) << "Exit AbuseUcl state";
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
