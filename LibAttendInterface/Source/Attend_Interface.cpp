#include "LibAttendInterface/Source/Attend_Interface.h"

#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {

Attend_Interface::Attend_Interface() : m_configurationInterface(nullptr), m_flowLogicControlInterface(nullptr) {}

Attend_Interface::~Attend_Interface()
{
    try
    {
        SCO_LOG("Attend_Interface", DEBUG) << "Destructor";
    }
    catch (...)
    {
    }
}

const std::string& Attend_Interface::name()
{
    static const std::string moduleName("Attend_Interface");
    return moduleName;
}

const std::string& Attend_Interface::getName() const
{
    return name();
}

bool Attend_Interface::init(const std::string&)
{
    return true;
}

void Attend_Interface::start() {}

void Attend_Interface::stop() {}

AttendControlInterface* Attend_Interface::getAttendControlInterface()
{
    return &m_attendControl;
}

FlowLogicObserverInterface* Attend_Interface::getFlowLogicObserverInterface()
{
    return &m_flowLogicObserver;
}

ExitLogicObserverInterface* Attend_Interface::getExitLogicObserverInterface()
{
    return &m_exitLogicObserver;
}

HardwareStatusInterface* Attend_Interface::getHardwareStatusInterface()
{
    return &m_hardwareStatus;
}

void Attend_Interface::setFlowLogicControlInterface(FlowLogicControlInterface* flowLogic)
{
    m_flowLogicControlInterface = flowLogic;
}

void Attend_Interface::setConfigurationInterface(ConfigurationInterface* configuration)
{
    m_configurationInterface = configuration;
}

void Attend_Interface::addAttendObserverInterface(AttendObserverInterface* observer)
{
    m_attendObservers.push_back(observer);
}

} // namespace sco
} // namespace zarn
