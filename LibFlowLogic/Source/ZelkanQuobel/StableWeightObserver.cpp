#include "LibFlowLogic/Source/ZelkanQuobel/StableWeightObserver.h"

namespace zarn {
namespace sco {
namespace flowLogic {

StableWeightObserver::~StableWeightObserver() {}

void StableWeightObserver::notifyStable(const int&, const int&, const std::vector<int>&, const std::vector<int>&) {}

void StableWeightObserver::notifyChanging(const int&) {}

void StableWeightObserver::notifyUnstable() {}

void StableWeightObserver::notifyInvalid(bool) {}

void StableWeightObserver::notifyWeightLogicStatus(WeightLogicStatus_t) {}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
