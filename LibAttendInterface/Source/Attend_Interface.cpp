/*
 * Wires the attendant link together: the connection, the message proxy built on it, and the
 * adapters built on the proxy that the rest of the station calls. init() reads the setup from
 * configuration, and start() and stop() drive the connection. setConfigurationInterface must be
 * called before init(), and the proxy is stopped only after the connection.
 */
#include "LibAttendInterface/Source/Attend_Interface.h"

#include "LibConfiguration/Source/ConfigurationInterface.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {

// Members are built in their declaration order in the header, and each later one takes a reference
// to an earlier one, so that order must stay.
Attend_Interface::Attend_Interface(const attend::AttendIoController::Periods& periods)
    : m_attendIoController(periods)
    , m_attendMessageProxy(m_attendIoController)
    , m_flowLogicObserver(m_attendMessageProxy)
    , m_attendControl(m_attendMessageProxy)
    , m_exitLogicObserver(m_attendMessageProxy)
    , m_hardwareStatus(m_attendIoController)
    , m_configurationInterface(nullptr)
{
}

Attend_Interface::~Attend_Interface()
{
    try
    {
        SCO_LOG("Attend_Interface", DEBUG) << "Destructor";
        // The connection's thread calls the proxy, which goes first.
        m_attendIoController.stop();
        m_attendMessageProxy.stop();
    }
    catch (...)
    {
    }
}

// A function-local static, built on the first call.
const std::string& Attend_Interface::name()
{
    static const std::string moduleName("Attend_Interface");
    return moduleName;
}

const std::string& Attend_Interface::getName() const
{
    return name();
}

// Without a configuration nothing is read or initialized, and false is returned.
bool Attend_Interface::init(const std::string& systemType)
{
    if (m_configurationInterface == nullptr)
    {
        return false;
    }
    ConfigurationInterface& config = *m_configurationInterface;
    // Defaults are first port 65003, five ports, server localhost and no blocking. The port is
    // narrowed to unsigned short.
    const unsigned short port =
        static_cast<unsigned short>(config.getValue(ConfigurationKey("ATTEND_INTERFACE", "ATTEND_START_PORT"), 65003));
    const int ports = config.getValue(ConfigurationKey("ATTEND_INTERFACE", "ATTEND_NBR_OF_PORTS"), 5);
    const std::string address =
        config.getValue(ConfigurationKey("ATTEND_INTERFACE", "ATTEND_SERVER_IP"), std::string("localhost"));
    const int block = config.getValue(ConfigurationKey("ATTEND_INTERFACE", "BLOCK_AT_FAILURE"), 0);

    m_attendIoController.setBlockFlag(block != 0);
    bool result = false;
    // The connection is initialized only when the proxy's init succeeds; otherwise result stays
    // false.
    if (m_attendMessageProxy.init(systemType, m_configurationInterface))
    {
        result = m_attendIoController.init(port, static_cast<unsigned int>(ports),
                                           m_attendMessageProxy.getReceiver(), address);
    }
    attend::AttendMessageProxy& proxy = m_attendMessageProxy;
    // Both callbacks are registered whatever init returned. They capture the proxy by reference,
    // which stays valid as long as this module.
    m_attendIoController.doOnConnect([&proxy](bool& connected) { proxy.connectedSlot(connected); });
    m_attendIoController.doOnAliveTimeout([&proxy](bool& alive) { proxy.aliveTimeoutSlot(alive); });
    return result;
}

void Attend_Interface::start()
{
    m_attendIoController.start();
}

// Same order as the destructor.
void Attend_Interface::stop()
{
    m_attendIoController.stop();
    m_attendMessageProxy.stop();
}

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
    m_attendMessageProxy.setFlowLogicControlInterface(flowLogic);
}

void Attend_Interface::setConfigurationInterface(ConfigurationInterface* configuration)
{
    m_configurationInterface = configuration;
}

void Attend_Interface::addAttendObserverInterface(AttendObserverInterface* observer)
{
    m_attendMessageProxy.addAttendObserverInterface(observer);
}

} // namespace sco
} // namespace zarn
