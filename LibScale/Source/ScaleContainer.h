#pragma once

#include <list>
#include <memory>
#include <string>

#include "LibInterfaces/Source/Module.h"
#include "LibScale/Source/ScaleHardwareStatusImplementation.h"
#include "LibScale/Source/ScaleInterfaceImplementation.h"

namespace zarn {
namespace sco {

class ConfigurationInterface;
class HardwareStatusInterface;
class ScaleController;
class ScaleObserverInterface;
class ScaleTestInterface;

namespace test {
class ScaleTestInterfaceImpl;
}

// The scale module, registered as "Scale": one controller per scale of section
// SCALE, every report of every scale to every scale observer. In test mode
// (the hardware simulation switch) every scale is simulated and the module owns
// the scale test hook of the test link.
class ScaleContainer : public Module
{
public:
    explicit ScaleContainer(bool testMode);
    ~ScaleContainer() override;
    ScaleContainer(const ScaleContainer&) = delete;
    ScaleContainer& operator=(const ScaleContainer&) = delete;

    static const std::string& name();
    const std::string& getName() const override;
    using Module::init;
    bool init() override;
    void start() override;
    // Stops every driver (no report after it), ends the command worker and
    // forgets the observers of the controllers and the configuration.
    void stop() override;

    virtual void setConfigurationInterface(ConfigurationInterface* configuration);
    // The test hook in test mode, else null.
    virtual ScaleTestInterface* getScaleTestInterface();

    // Observers are kept in the order added and not owned.
    void addScaleObserver(ScaleObserverInterface* observer);
    ScaleInterface* getScaleInterface();
    HardwareStatusInterface* getHardwareStatusInterface();

private:
    bool m_testMode;
    int m_numberOfScales;
    int m_controlScaleCount;
    int m_certScaleCount;
    ConfigurationInterface* m_configurationInterface;
    std::list<std::shared_ptr<ScaleController>> m_scaleControllers;
    ScaleInterfaceImplementation m_scaleInterface;
    ScaleHardwareStatusImplementation m_hardwareStatus;
    std::unique_ptr<test::ScaleTestInterfaceImpl> m_scaleTestInterface;
    std::list<ScaleObserverInterface*> m_scaleObservers;
};

} // namespace sco
} // namespace zarn
