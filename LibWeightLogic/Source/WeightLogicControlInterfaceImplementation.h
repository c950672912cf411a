#pragma once

#include "LibWeightLogic/Source/WeightLogicControlInterface.h"

namespace zarn {
namespace sco {

// The weight logic's control interface. No sample has been recorded yet: the
// latest weight is 0 and the history is empty; settings are ignored.
class WeightLogicControlInterfaceImplementation : public WeightLogicControlInterface
{
public:
    ~WeightLogicControlInterfaceImplementation() override;

    int getLatestRecordedWeight() override;
    void getEmptyRawWeightIncreaseHistory(std::vector<int>& weights, std::vector<int>& times) override;
    void setStableWindowCount(int count) override;
};

} // namespace sco
} // namespace zarn
