#pragma once

#include "LibWeightLogic/Source/WeightLogicControlInterface.h"

namespace zarn {
namespace sco {

namespace weightLogic {
class WeightLogicImplementation;
}

// Forwards the flow logic's queries and settings to the weight logic; linked
// by the module's init.
class WeightLogicControlInterfaceImplementation : public WeightLogicControlInterface
{
public:
    WeightLogicControlInterfaceImplementation();
    ~WeightLogicControlInterfaceImplementation() override;

    void setWeightLogicImplementation(weightLogic::WeightLogicImplementation* implementation);

    int getLatestRecordedWeight() override;
    void getEmptyRawWeightIncreaseHistory(std::vector<int>& weights, std::vector<int>& times) override;
    void setStableWindowCount(int count) override;

private:
    weightLogic::WeightLogicImplementation* m_weightLogicImplementation;
};

} // namespace sco
} // namespace zarn
