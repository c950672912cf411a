#pragma once

#include <string>

#include "LibInterfaces/Source/Module.h"
#include "LibTestInterface/Source/TestInterfaceHardwareStatus.h"

namespace zarn {
namespace sco {

class ConfigurationInterface;
class ControlBoardMKIITestInterface;
class LightCurtainTestInterface;
class PayControlInterface;
class ScaleTestInterface;
class WeightDatabaseTestInterface;

// The test link module, registered as "TestInterface": a test client drives the
// simulated devices of test mode through the hooks handed in here. A hook never
// handed in stays null; none is owned.
class TestInterface : public Module
{
public:
    TestInterface();
    ~TestInterface() override;
    TestInterface(const TestInterface&) = delete;
    TestInterface& operator=(const TestInterface&) = delete;

    static const std::string& name();
    const std::string& getName() const override;
    using Module::init;
    bool init(const std::string& systemType) override;
    void start() override;
    void stop() override;

    virtual void setLightCurtainTestInterface(LightCurtainTestInterface* lightCurtain);
    virtual void setScaleTestInterface(ScaleTestInterface* scale);
    virtual void setControlboardMKIITestInterface(ControlBoardMKIITestInterface* controlBoard);
    virtual void setWeightDatabaseTestInterface(WeightDatabaseTestInterface* weightDatabase);
    virtual void setPayControlInterface(PayControlInterface* pay);
    virtual void setConfigurationInterface(ConfigurationInterface* configuration);
    virtual HardwareStatusInterface* getHardwareStatusInterface();

private:
    TestInterfaceHardwareStatus m_hardwareStatus;
    ConfigurationInterface* m_configurationInterface;
    ScaleTestInterface* m_scaleTestInterface;
    LightCurtainTestInterface* m_lightCurtainTestInterface;
    ControlBoardMKIITestInterface* m_controlboardMKIITestInterface;
    WeightDatabaseTestInterface* m_weightDatabaseTestInterface;
    PayControlInterface* m_payControlInterface;
};

} // namespace sco
} // namespace zarn
