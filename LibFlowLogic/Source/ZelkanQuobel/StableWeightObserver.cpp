/*
 * Forwards each weight logic report one to one to the state machine: the stable weight with its
 * difference, the changing difference, unstable, and invalid with the overload flag. The raw
 * weights and times of a stable report are dropped.
 */
#include "LibFlowLogic/Source/ZelkanQuobel/StableWeightObserver.h"

#include "LibFlowLogic/Source/ZelkanQuobel/StateMachineInterface.h"

namespace zarn {
namespace sco {
namespace flowLogic {

StableWeightObserver::StableWeightObserver(StateMachineInterface& stateMachine) : m_stateMachine(stateMachine) {}

StableWeightObserver::~StableWeightObserver() {}

void StableWeightObserver::notifyStable(const int& weight, const int& difference, const std::vector<int>&,
                                        const std::vector<int>&)
{
    m_stateMachine.stableWeight(weight, difference);
}

void StableWeightObserver::notifyChanging(const int& difference)
{
    m_stateMachine.changingWeight(difference);
}

void StableWeightObserver::notifyUnstable()
{
    m_stateMachine.unstableWeight();
}

void StableWeightObserver::notifyInvalid(bool overload)
{
    m_stateMachine.invalidWeight(overload);
}

// Status changes reach no one.
void StableWeightObserver::notifyWeightLogicStatus(WeightLogicStatus_t) {}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
