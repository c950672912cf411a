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
class ScaleObserverInterface;
class ScaleTestInterface;

namespace test {
class ScaleTestInterfaceImpl;
}

// The scale module, registered as "Scale". In test mode (the hardware
// simulation switch) it also owns the scale test hook of the test link.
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
    ConfigurationInterface* m_configurationInterface;
    ScaleInterfaceImplementation m_scaleInterface;
    ScaleHardwareStatusImplementation m_hardwareStatus;
    std::unique_ptr<test::ScaleTestInterfaceImpl> m_scaleTestInterface;
    std::list<ScaleObserverInterface*> m_scaleObservers;
};

} // namespace sco
} // namespace zarn
