#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/IdleState.h"

#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace flowLogic {

#define STATE_LOG(level) SCO_LOG("StateMachineImplementation", level)

IdleState::IdleState(my_context ctx) : my_base(ctx)
{
    STATE_LOG(TRACE) << "Enter Idle state";
    context<StateMachineImplementation::Machine>().reportSessionState(SessionStateType::CLOSED);
}

IdleState::~IdleState()
{
    STATE_LOG(TRACE) << "Exit Idle state";
    context<StateMachineImplementation::Machine>().clearStartup();
}

boost::statechart::result IdleState::react(const SetWeightSecurityLevelEvent& event)
{
    event.result->setValue(
        context<StateMachineImplementation::Machine>().front().setWeightSecurityLevel(event.parameters, event.persist));
    return discard_event();
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
