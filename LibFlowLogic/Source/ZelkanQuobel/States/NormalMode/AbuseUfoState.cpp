#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/AbuseUfoState.h"

#include "LibFlowLogic/Source/ZelkanQuobel/Machine.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace flowLogic {

AbuseUfoState::AbuseUfoState(my_context ctx) : my_base(ctx)
{
    SCO_LOG("StateMachineImplementation", INFO) << "Enter AbuseUfo state";
    StateMachineImplementation::Machine& machine = context<StateMachineImplementation::Machine>();
    machine.sendAbuse(AbuseType::UFO);
    machine.reportSessionState(SessionStateType::ABUSE);
}

AbuseUfoState::~AbuseUfoState()
{
    SCO_LOG("StateMachineImplementation", TRACE) << "Exit AbuseUfo state";
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
