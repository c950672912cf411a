#pragma once

#include <vector>

#include "LibWeightLogic/Source/WeightLogicStatus_t.h"

namespace zarn {
namespace sco {

// Reports of the weight logic. Stable and changing weights arrive on the
// scale's reading thread, unstable ones from the weight logic's timer, while
// the weight logic holds its lock: do not call back into it. Every report does
// nothing by default.
class StableWeightObserverInterface
{
public:
    virtual ~StableWeightObserverInterface() {}

    // weight in grams (0 inside the empty band), difference to the previous
    // stable weight, and the raw weight increase history with its times.
    virtual void notifyStable(const int& /*weight*/, const int& /*difference*/,
                              const std::vector<int>& /*rawWeights*/, const std::vector<int>& /*rawTimes*/)
    {
    }
    virtual void notifyChanging(const int& /*difference*/) {}
    virtual void notifyUnstable() {}
    virtual void notifyInvalid(bool /*overload*/) {}
    virtual void notifyWeightLogicStatus(WeightLogicStatus_t /*status*/) {}
};

} // namespace sco
} // namespace zarn
