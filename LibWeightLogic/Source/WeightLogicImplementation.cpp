#include "LibWeightLogic/Source/WeightLogicImplementation.h"

namespace zarn {
namespace sco {
namespace weightLogic {

WeightLogicImplementation::WeightLogicImplementation() {}

WeightLogicImplementation::~WeightLogicImplementation() {}

void WeightLogicImplementation::notifyWeight(const std::string&, const int&) {}

void WeightLogicImplementation::notifyWeightAndPrice(const std::string&, const int&, const int&) {}

void WeightLogicImplementation::notifyTare(const std::string&) {}

void WeightLogicImplementation::notifyOverload(const std::string&, bool) {}

void WeightLogicImplementation::notifyOverloadLimit(const std::string&, const unsigned int&) {}

void WeightLogicImplementation::addStableWeightObserver(StableWeightObserverInterface* observer)
{
    m_observers.push_back(observer);
}

void WeightLogicImplementation::removeAllStableWeightObservers()
{
    m_observers.clear();
}

} // namespace weightLogic
} // namespace sco
} // namespace zarn
