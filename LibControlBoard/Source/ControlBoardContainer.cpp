#include "LibControlBoard/Source/ControlBoardContainer.h"

#include "LibControlBoard/Test/SystemTest/ControlBoardMKIITestInterfaceImpl.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {

ControlBoardContainer::ControlBoardContainer(bool testMode) : m_configurationInterface(nullptr), m_testMode(testMode)
{
    if (m_testMode)
    {
        m_testInterface.reset(new test::ControlBoardMKIITestInterfaceImpl());
    }
}

ControlBoardContainer::~ControlBoardContainer()
{
    try
    {
        SCO_LOG("ControlBoard", DEBUG) << "Destructor";
    }
    catch (...)
    {
    }
}

const std::string& ControlBoardContainer::name()
{
    static const std::string moduleName("ControlBoardContainer");
    return moduleName;
}

const std::string& ControlBoardContainer::getName() const
{
    return name();
}

bool ControlBoardContainer::init(const std::string&)
{
    return true;
}

void ControlBoardContainer::start() {}

void ControlBoardContainer::stop()
{
    m_configurationInterface = nullptr;
}

void ControlBoardContainer::setConfigurationInterface(ConfigurationInterface* configuration)
{
    m_configurationInterface = configuration;
}

void ControlBoardContainer::addControlBoardObserver(ControlBoardObserverInterface* observer)
{
    m_observers.push_back(observer);
}

ControlBoardControlInterface* ControlBoardContainer::getControlBoardControlInterface()
{
    return &m_controlInterface;
}

HardwareStatusInterface* ControlBoardContainer::getHardwareStatusInterface()
{
    return &m_hardwareStatus;
}

ControlBoardMKIITestInterface* ControlBoardContainer::getControlBoardTestInterface()
{
    return m_testInterface.get();
}

} // namespace sco
} // namespace zarn
