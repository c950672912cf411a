#include "LibWeightLogic/Source/WeightLogicControlInterfaceImplementation.h"

namespace zarn {
namespace sco {

WeightLogicControlInterfaceImplementation::~WeightLogicControlInterfaceImplementation() {}

int WeightLogicControlInterfaceImplementation::getLatestRecordedWeight()
{
    return 0;
}

void WeightLogicControlInterfaceImplementation::getEmptyRawWeightIncreaseHistory(std::vector<int>& weights,
                                                                                  std::vector<int>& times)
{
    weights.clear();
    times.clear();
}

void WeightLogicControlInterfaceImplementation::setStableWindowCount(int) {}

} // namespace sco
} // namespace zarn
