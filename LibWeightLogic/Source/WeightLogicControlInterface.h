#pragma once

#include <vector>

namespace zarn {
namespace sco {

// Queries and settings of the weight logic, used by the flow logic.
class WeightLogicControlInterface
{
public:
    virtual ~WeightLogicControlInterface() {}

    // The latest raw sample after software tare, grams.
    virtual int getLatestRecordedWeight() = 0;
    virtual void getEmptyRawWeightIncreaseHistory(std::vector<int>& weights, std::vector<int>& times) = 0;
    // Number of samples of the stability window, from the next sample on.
    virtual void setStableWindowCount(int count) = 0;
};

} // namespace sco
} // namespace zarn
