#include "LibLightCurtain/Source/LightCurtainContainer.h"

#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {

LightCurtainContainer::LightCurtainContainer(bool testMode) : m_configurationInterface(nullptr), m_testMode(testMode)
{
    SCO_LOG("Lightcurtain", DEBUG) << "CONSTRUCTOR";
}

LightCurtainContainer::~LightCurtainContainer()
{
    try
    {
        SCO_LOG("Lightcurtain", DEBUG) << "Destructor";
    }
    catch (...)
    {
    }
}

const std::string& LightCurtainContainer::name()
{
    static const std::string moduleName("LightCurtain");
    return moduleName;
}

const std::string& LightCurtainContainer::getName() const
{
    return name();
}

bool LightCurtainContainer::init()
{
    return true;
}

void LightCurtainContainer::start() {}

void LightCurtainContainer::stop()
{
    m_configurationInterface = nullptr;
    m_lightCurtainObservers.clear();
}

void LightCurtainContainer::setConfigurationInterface(ConfigurationInterface* configuration)
{
    m_configurationInterface = configuration;
}

void LightCurtainContainer::addLightCurtainObserver(LightCurtainObserverInterface* observer)
{
    m_lightCurtainObservers.push_back(observer);
}

HardwareStatusInterface* LightCurtainContainer::getHardwareStatusInterface()
{
    return &m_hardwareStatus;
}

LightCurtainInterface* LightCurtainContainer::getLightCurtainInterface()
{
    return &m_lightCurtainInterface;
}

LightCurtainTestInterface* LightCurtainContainer::getLightCurtainTestInterface()
{
    return &m_lightCurtainTestInterface;
}

} // namespace sco
} // namespace zarn
