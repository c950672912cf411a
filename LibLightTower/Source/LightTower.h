#pragma once

#include <memory>
#include <string>
#include <vector>

#include "LibInterfaces/Source/Module.h"
#include "LibLightTower/Source/LightTowerControlInterfaceImpl.h"
#include "LibLightTower/Source/LightTowerHardwareStatusImplementation.h"
#include "LibLightTower/Source/LightTowerSignalConfiguration.h"

namespace zarn {
namespace sco {

class ConfigurationInterface;
class ControlBoardControlInterface;
class HardwareStatusInterface;
class LightTowerController;
class LightTowerObserverInterface;

// The light-tower module, registered as "LightTower".
class LightTower : public Module
{
public:
    LightTower();
    ~LightTower() override;
    LightTower(const LightTower&) = delete;
    LightTower& operator=(const LightTower&) = delete;

    static const std::string& name();
    const std::string& getName() const override;
    using Module::init;
    bool init() override;
    void start() override;
    void stop() override;

    // Not owned; read by init.
    virtual void setConfigurationInterface(ConfigurationInterface* configuration);
    // Not owned; used when the lamps hang on the control board's outputs.
    virtual void setControlBoardControlInterface(ControlBoardControlInterface* controlBoard);
    // The getters' objects live as long as the module.
    virtual LightTowerControlInterface* getLightTowerControlInterface();
    virtual HardwareStatusInterface* getHardwareStatusInterface();
    // Not owned; kept in the order added, also when added before init.
    virtual void addLightTowerObserver(LightTowerObserverInterface* observer);

private:
    ConfigurationInterface* m_configurationInterface;
    ControlBoardControlInterface* m_controlBoard;
    std::vector<LightTowerObserverInterface*> m_observers;
    std::unique_ptr<LightTowerController> m_controller;
    LightTowerSignalConfiguration m_signalConfiguration;
    LightTowerControlInterfaceImpl m_controlInterface;
    LightTowerHardwareStatusImplementation m_hardwareStatus;
};

} // namespace sco
} // namespace zarn
