#pragma once

#include <string>

#include "LibInterfaces/Source/Module.h"
#include "LibWeightLogic/Source/WeightLogicControlInterfaceImplementation.h"
#include "LibWeightLogic/Source/WeightLogicImplementation.h"

namespace zarn {
namespace sco {

class ConfigurationInterface;
class ScaleObserverInterface;
class StableWeightObserverInterface;
class WeightLogicControlInterface;

// The weight-logic module, registered as "WeightLogic": an observer of the
// scales that reports stable, changing, unstable and invalid weights.
class WeightLogic : public Module
{
public:
    WeightLogic();
    // Tests: their own event loop, clock and short waits.
    WeightLogic(boost::asio::io_service& ioService, const weightLogic::Timing& timing);
    ~WeightLogic() override;
    WeightLogic(const WeightLogic&) = delete;
    WeightLogic& operator=(const WeightLogic&) = delete;

    static const std::string& name();
    const std::string& getName() const override;
    using Module::init;
    bool init(const std::string& systemType) override;
    void start() override;
    void stop() override;

    virtual ScaleObserverInterface* getScaleObserverInterface();
    virtual WeightLogicControlInterface* getWeightLogicControlInterface();
    virtual void setConfigurationInterface(ConfigurationInterface* configuration);

    // Appended in call order, not owned.
    void addStableWeightObserver(StableWeightObserverInterface* observer);

private:
    weightLogic::WeightLogicImplementation m_implementation;
    ConfigurationInterface* m_configurationInterface;
    WeightLogicControlInterfaceImplementation m_weightLogicControlInterface;
};

} // namespace sco
} // namespace zarn
