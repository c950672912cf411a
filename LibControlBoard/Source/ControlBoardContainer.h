#pragma once

#include <memory>
#include <string>
#include <vector>

#include "LibControlBoard/Source/ControlBoardControlInterfaceImplementation.h"
#include "LibControlBoard/Source/ControlBoardHardwareStatusImplementation.h"
#include "LibInterfaces/Source/Module.h"

namespace zarn {
namespace sco {

class ConfigurationInterface;
class ControlBoardMKIITestInterface;
class ControlBoardObserverInterface;
class HardwareStatusInterface;

namespace test {
class ControlBoardMKIITestInterfaceImpl;
}

// The control-board module of the Quobel model, registered as
// "ControlBoardContainer". In test mode (the hardware simulation switch) it
// also owns the photo-sensor hook of the test link.
class ControlBoardContainer : public Module
{
public:
    explicit ControlBoardContainer(bool testMode);
    ~ControlBoardContainer() override;
    ControlBoardContainer(const ControlBoardContainer&) = delete;
    ControlBoardContainer& operator=(const ControlBoardContainer&) = delete;

    static const std::string& name();
    const std::string& getName() const override;
    using Module::init;
    bool init(const std::string& systemType) override;
    void start() override;
    void stop() override;

    // Not owned; read by init.
    virtual void setConfigurationInterface(ConfigurationInterface* configuration);
    // Not owned; kept in the order added. Add them before init.
    virtual void addControlBoardObserver(ControlBoardObserverInterface* observer);
    // The getters' objects live as long as the module.
    virtual ControlBoardControlInterface* getControlBoardControlInterface();
    virtual HardwareStatusInterface* getHardwareStatusInterface();
    // The hook in test mode, else null.
    virtual ControlBoardMKIITestInterface* getControlBoardTestInterface();

private:
    std::vector<ControlBoardObserverInterface*> m_observers;
    ControlBoardControlInterfaceImplementation m_controlInterface;
    std::unique_ptr<test::ControlBoardMKIITestInterfaceImpl> m_testInterface;
    ConfigurationInterface* m_configurationInterface;
    ControlBoardHardwareStatusImplementation m_hardwareStatus;
    bool m_testMode;
};

} // namespace sco
} // namespace zarn
