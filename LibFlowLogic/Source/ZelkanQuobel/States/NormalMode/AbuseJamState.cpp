#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/AbuseJamState.h"

#include "LibFlowLogic/Source/ZelkanQuobel/Machine.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace flowLogic {

AbuseJamState::AbuseJamState(my_context ctx) : my_base(ctx)
{
    SCO_LOG("StateMachineImplementation", INFO) << "Enter AbuseJam state";
    StateMachineImplementation::Machine& machine = context<StateMachineImplementation::Machine>();
    machine.sendAbuse(AbuseType::JAM);
    machine.reportSessionState(SessionStateType::ABUSE);
}

AbuseJamState::~AbuseJamState()
{
    SCO_LOG("StateMachineImplementation", TRACE) << "Exit AbuseJam state";
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
