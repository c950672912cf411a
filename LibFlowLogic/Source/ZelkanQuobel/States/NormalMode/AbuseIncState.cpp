#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/AbuseIncState.h"

#include "LibFlowLogic/Source/ZelkanQuobel/Machine.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace flowLogic {

AbuseIncState::AbuseIncState(my_context ctx) : my_base(ctx)
{
    SCO_LOG("StateMachineImplementation", INFO) << "Enter AbuseInc state";
    StateMachineImplementation::Machine& machine = context<StateMachineImplementation::Machine>();
    machine.sendAbuse(AbuseType::INC);
    machine.reportSessionState(SessionStateType::ABUSE);
}

AbuseIncState::~AbuseIncState()
{
    SCO_LOG("StateMachineImplementation", TRACE) << "Exit AbuseInc state";
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
