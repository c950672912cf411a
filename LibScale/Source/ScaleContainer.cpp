#include "LibScale/Source/ScaleContainer.h"

#include "LibLogger/Source/Logger.h"
#include "LibScale/Test/SystemTest/ScaleTestInterfaceImpl.h"

namespace zarn {
namespace sco {

ScaleContainer::ScaleContainer(bool testMode) : m_testMode(testMode), m_configurationInterface(nullptr)
{
    SCO_LOG("Scale", DEBUG) << "Constructor";
    if (m_testMode)
    {
        SCO_LOG("Scale", INFO) << "Scale is put in Test mode";
        m_scaleTestInterface.reset(new test::ScaleTestInterfaceImpl());
    }
}

ScaleContainer::~ScaleContainer()
{
    try
    {
        SCO_LOG("Scale", DEBUG) << "Destructor";
    }
    catch (...)
    {
    }
}

const std::string& ScaleContainer::name()
{
    static const std::string moduleName("Scale");
    return moduleName;
}

const std::string& ScaleContainer::getName() const
{
    return name();
}

bool ScaleContainer::init()
{
    return true;
}

void ScaleContainer::start() {}

void ScaleContainer::stop()
{
    m_configurationInterface = nullptr;
}

void ScaleContainer::setConfigurationInterface(ConfigurationInterface* configuration)
{
    m_configurationInterface = configuration;
}

ScaleTestInterface* ScaleContainer::getScaleTestInterface()
{
    return m_scaleTestInterface.get();
}

void ScaleContainer::addScaleObserver(ScaleObserverInterface* observer)
{
    m_scaleObservers.push_back(observer);
}

ScaleInterface* ScaleContainer::getScaleInterface()
{
    return &m_scaleInterface;
}

HardwareStatusInterface* ScaleContainer::getHardwareStatusInterface()
{
    return &m_hardwareStatus;
}

} // namespace sco
} // namespace zarn
