/*
 * Adapts the weight logic's observer interface onto the flow logic's state machine; each report is
 * passed on without filtering or buffering.
 */
#pragma once

#include "LibWeightLogic/Source/StableWeightObserverInterface.h"

namespace zarn {
namespace sco {
namespace flowLogic {

class StateMachineInterface;

// The flow logic's receiver of the weight logic's reports.
class StableWeightObserver : public StableWeightObserverInterface
{
public:
    explicit StableWeightObserver(StateMachineInterface& stateMachine);
    ~StableWeightObserver() override;

    void notifyStable(const int& weight, const int& difference, const std::vector<int>& rawWeights,
                      const std::vector<int>& rawTimes) override;
    void notifyChanging(const int& difference) override;
    void notifyUnstable() override;
    void notifyInvalid(bool overload) override;
    void notifyWeightLogicStatus(WeightLogicStatus_t status) override;

private:
    // Held by reference, so the state machine must outlive this observer and can never be null
    // here.
    StateMachineInterface& m_stateMachine;
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
