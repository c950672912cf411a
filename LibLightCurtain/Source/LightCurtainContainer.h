#pragma once

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LibInterfaces/Source/Module.h"
#include "LibLightCurtain/Source/LightCurtainHardwareStatusImplementation.h"
#include "LibLightCurtain/Source/LightCurtainInterfaceImplementation.h"
#include "LibLightCurtain/Source/LightCurtainTiming.h"
#include "LibLightCurtain/Test/SystemTest/LightCurtainTestInterfaceImpl.h"

namespace zarn {
namespace sco {

class ConfigurationInterface;
class HardwareStatusInterface;
class LightCurtainController;
class LightCurtainObserverInterface;

// The light-curtain module of the Quobel model, registered as "LightCurtain".
class LightCurtainContainer : public Module
{
public:
    // testMode: the hardware simulation switch. Tests shorten the curtains'
    // waits with timing.
    explicit LightCurtainContainer(bool testMode, const LightCurtainTiming& timing = LightCurtainTiming());
    ~LightCurtainContainer() override;
    LightCurtainContainer(const LightCurtainContainer&) = delete;
    LightCurtainContainer& operator=(const LightCurtainContainer&) = delete;

    static const std::string& name();
    const std::string& getName() const override;
    using Module::init;
    bool init() override;
    void start() override;
    void stop() override;

    // Not owned; read by init.
    virtual void setConfigurationInterface(ConfigurationInterface* configuration);
    // Not owned; kept in the order added. Only observers added before init
    // reach the curtains.
    virtual void addLightCurtainObserver(LightCurtainObserverInterface* observer);
    // The getters' objects live as long as the module.
    virtual HardwareStatusInterface* getHardwareStatusInterface();
    virtual LightCurtainInterface* getLightCurtainInterface();
    virtual LightCurtainTestInterface* getLightCurtainTestInterface();

    // Tests: the curtains by id after init.
    const std::map<int, std::shared_ptr<LightCurtainController>>& getControllers() const
    {
        return m_lightCurtainControllers;
    }

    // Runs every job on a thread of its own and joins them all before it
    // returns; a job whose thread cannot be started runs on the caller's thread.
    typedef std::function<std::thread(const std::function<void()>&)> ThreadStarter;
    static void runInParallel(const std::vector<std::function<void()>>& jobs, const ThreadStarter& startThread);

private:
    std::map<int, std::shared_ptr<LightCurtainController>> m_lightCurtainControllers;
    ConfigurationInterface* m_configurationInterface;
    LightCurtainInterfaceImplementation m_lightCurtainInterface;
    test::LightCurtainTestInterfaceImpl m_lightCurtainTestInterface;
    LightCurtainHardwareStatusImplementation m_hardwareStatus;
    std::list<LightCurtainObserverInterface*> m_lightCurtainObservers;
    bool m_testMode;
    LightCurtainTiming m_timing;
};

} // namespace sco
} // namespace zarn
