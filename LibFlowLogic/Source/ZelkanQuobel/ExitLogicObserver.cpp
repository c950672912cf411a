#include "LibFlowLogic/Source/ZelkanQuobel/ExitLogicObserver.h"

#include "LibFlowLogic/Source/ZelkanQuobel/StateMachineInterface.h"

namespace zarn {
namespace sco {
namespace flowLogic {

ExitLogicObserver::ExitLogicObserver(StateMachineInterface& stateMachine) : m_stateMachine(stateMachine) {}

ExitLogicObserver::~ExitLogicObserver() {}

void ExitLogicObserver::occupied(bool occupied)
{
    m_stateMachine.occupied(occupied);
}

void ExitLogicObserver::sessionExitBelt(ExitLogicTypes::BeltType, const std::string&, const std::string&) {}

void ExitLogicObserver::dividerArmMoved() {}

// Whatever the exit logic says about the other belt, the front decides.
void ExitLogicObserver::notifyExitBeltFull(bool)
{
    m_stateMachine.notifyExitBeltFull();
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
