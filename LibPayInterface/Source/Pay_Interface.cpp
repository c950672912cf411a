/*
 * Wires the payment link's parts together and hands out their interfaces. The connection reports
 * to the controller, the proxy writes through the connection and reports to the controller, and
 * the control, flow-logic and hardware-status views work on the controller or the connection. init
 * reads the port, address and blocking setting from the configuration, so
 * setConfigurationInterface must come before it. start and stop only run and halt the connection.
 */
#include "LibPayInterface/Source/Pay_Interface.h"

#include "LibConfiguration/Source/ConfigurationInterface.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {

namespace {

const char* const kComponent = "Pay_Interface";

} // namespace

// The true flag sets the test control apart from m_payControl; both work on the one controller.
Pay_Interface::Pay_Interface(const pay::PayIoController::Periods& periods)
    : m_payIoController(&m_payController, periods)
    , m_payMessageProxy(m_payIoController, &m_payController)
    , m_payController(m_payMessageProxy)
    , m_payControl(m_payController)
    , m_testPayControl(m_payController, true)
    , m_flowLogicObserver(m_payController)
    , m_hardwareStatus(m_payIoController)
    , m_configurationInterface(nullptr)
{
}

Pay_Interface::~Pay_Interface()
{
    try
    {
        SCO_LOG(kComponent, DEBUG) << "Destructor";
        // The observers are removed before the stop, so answers that arrive while the connection
        // shuts down reach none of them.
        m_payController.removeAllPayObservers();
        m_payController.removeAllPayInterfaceStatisticsObservers();
        // The connection's thread calls the filter and the proxy, which go first.
        m_payIoController.stop();
    }
    catch (...)
    {
    }
}

const std::string& Pay_Interface::name()
{
    // A function-local static: it is built on the first call, and the returned reference stays
    // valid.
    static const std::string moduleName("Pay_Interface");
    return moduleName;
}

const std::string& Pay_Interface::getName() const
{
    return name();
}

bool Pay_Interface::init(const std::string& systemType)
{
    SCO_LOG(kComponent, INFO) << "Starting Pay_Interface module";
    // Without a configuration, init fails and nothing is set up.
    if (m_configurationInterface == nullptr)
    {
        return false;
    }
    // Absent keys fall back to port 65010 and "localhost".
    const int port = m_configurationInterface->getValue(ConfigurationKey("PAY_INTERFACE", "PAY_PORT"), 65010);
    const std::string address =
        m_configurationInterface->getValue(ConfigurationKey("PAY_INTERFACE", "PAY_SERVER_IP"), std::string("localhost"));
    // Any nonzero value turns blocking on.
    const int block = m_configurationInterface->getValue(ConfigurationKey("PAY_INTERFACE", "BLOCK_AT_FAILURE"), 0);
    m_payIoController.setBlockFlag(block != 0);
    m_payMessageProxy.init(systemType);
    // The cast keeps only the low 16 bits, so a configured 70000 becomes 4464, and that is the
    // port that is used and logged.
    const uint16_t port16 = static_cast<uint16_t>(port);
    // The connection's init result is the module's result, although the "Started" line is logged
    // either way.
    const bool result = m_payIoController.init(port16, m_payMessageProxy.getReceiver(), address);
    SCO_LOG(kComponent, INFO) << "Started Pay_Interface module, connecting to port " << port16;
    return result;
}

void Pay_Interface::start()
{
    m_payIoController.start();
}

void Pay_Interface::stop()
{
    m_payIoController.stop();
}

PayControlInterface* Pay_Interface::getPayControlInterface()
{
    return &m_payControl;
}

PayControlInterface* Pay_Interface::getTestPayControlInterface()
{
    return &m_testPayControl;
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
    m_payController.setFlowLogicControlInterface(flowLogic);
}

void Pay_Interface::setConfigurationInterface(ConfigurationInterface* configuration)
{
    m_configurationInterface = configuration;
    // The configuration is kept here for init and also passed to the controller.
    m_payController.setConfigurationInterface(configuration);
}

void Pay_Interface::addPayObserverInterface(PayObserverInterface* observer)
{
    m_payController.addPayObserver(observer);
}

void Pay_Interface::addPayInterfaceStatisticsObserver(PayInterfaceStatisticsObserverInterface* observer)
{
    m_payController.addPayInterfaceStatisticsObserver(observer);
}

} // namespace sco
} // namespace zarn
