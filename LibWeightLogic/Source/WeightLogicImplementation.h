#pragma once

#include <string>
#include <vector>

#include "LibScale/Source/ScaleObserverInterface.h"

namespace zarn {
namespace sco {

class StableWeightObserverInterface;

namespace weightLogic {

// The weight logic's receiver of scale reports. It keeps its stable-weight
// observers; the reports themselves are not evaluated yet.
class WeightLogicImplementation : public ScaleObserverInterface
{
public:
    WeightLogicImplementation();
    ~WeightLogicImplementation() override;
    WeightLogicImplementation(const WeightLogicImplementation&) = delete;
    WeightLogicImplementation& operator=(const WeightLogicImplementation&) = delete;

    void notifyWeight(const std::string& scaleId, const int& weight) override;
    void notifyWeightAndPrice(const std::string& scaleId, const int& weight, const int& price) override;
    void notifyTare(const std::string& scaleId) override;
    void notifyOverload(const std::string& scaleId, bool overload) override;
    void notifyOverloadLimit(const std::string& scaleId, const unsigned int& limit) override;

    // Appended in call order, not owned; no check for null or duplicates.
    void addStableWeightObserver(StableWeightObserverInterface* observer);
    void removeAllStableWeightObservers();

private:
    std::vector<StableWeightObserverInterface*> m_observers;
};

} // namespace weightLogic
} // namespace sco
} // namespace zarn
