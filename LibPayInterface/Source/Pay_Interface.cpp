#include "LibPayInterface/Source/Pay_Interface.h"

#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {

Pay_Interface::Pay_Interface() : m_configurationInterface(nullptr), m_flowLogicControlInterface(nullptr) {}

Pay_Interface::~Pay_Interface()
{
    try
    {
        SCO_LOG("Pay_Interface", DEBUG) << "Destructor";
    }
    catch (...)
    {
    }
}

const std::string& Pay_Interface::name()
{
    static const std::string moduleName("Pay_Interface");
    return moduleName;
}

const std::string& Pay_Interface::getName() const
{
    return name();
}

bool Pay_Interface::init(const std::string&)
{
    return true;
}

void Pay_Interface::start() {}

void Pay_Interface::stop() {}

PayControlInterface* Pay_Interface::getPayControlInterface()
{
    return &m_payControl;
}

HardwareStatusInterface* Pay_Interface::getHardwareStatusInterface()
{
    return &m_hardwareStatus;
}

FlowLogicObserverInterface* Pay_Interface::getFlowLogicObserverInterface()
{
    return &m_flowLogicObserver;
}

void Pay_Interface::setFlowLogicControlInterface(FlowLogicControlInterface* flowLogic)
{
    m_flowLogicControlInterface = flowLogic;
}

void Pay_Interface::setConfigurationInterface(ConfigurationInterface* configuration)
{
    m_configurationInterface = configuration;
}

void Pay_Interface::addPayObserverInterface(PayObserverInterface* observer)
{
    m_payObservers.push_back(observer);
}

} // namespace sco
} // namespace zarn
