/*
 * Wires the test link module together. The constructor hands the I/O controller and the hardware
 * status to the message proxy. init reads the listening port and the allowed peers from
 * configuration, binds the control object to the proxy, and then initializes the proxy and the I/O
 * controller; start and stop run the server. setConfigurationInterface must come before init,
 * since init fails without it. Each device hook setter and addTestInterfaceObserver passes its
 * pointer straight to the proxy, so the proxy alone holds them.
 */
#include "LibTestInterface/Source/TestInterface.h"

#include <vector>

#include <boost/algorithm/string.hpp>

#include "LibConfiguration/Source/ConfigurationInterface.h"
#include "LibLogger/Source/Logger.h"
#include "LibSCOExtMessages/Source/XmlMessage.h"
#include "LibUtilities/Source/Network/TcpAcceptorStarterConfig.h"

namespace zarn {
namespace sco {

namespace {

// Used when the configuration has no TEST_INTERFACE/SOCKET_PORT entry.
const int kDefaultPort = 65014;
// Given to the I/O controller in init as its acknowledge timeout in milliseconds, so 5000 is 5 s.
const unsigned int kAckNakTimeoutMs = 5000;

} // namespace

// m_ioController and m_hardwareStatus are declared before m_messageProxy, so both are already
// built when the proxy constructor takes them; reordering those members would hand the proxy
// unconstructed objects.
TestInterface::TestInterface()
    : m_messageProxy(m_ioController, m_hardwareStatus)
    , m_tcpAcceptorStarter(TcpAcceptorStarterConfig())
    , m_configurationInterface(nullptr)
    , m_running(false)
{
}

TestInterface::~TestInterface()
{
    // Destructors are implicitly noexcept, so an exception from logging or stopping is swallowed
    // here instead of terminating the program.
    try
    {
        SCO_LOG("TestInterface", DEBUG) << "Destructor";
        // The server's thread calls into the proxy and the acceptor starter,
        // both destroyed before the server itself.
        if (m_running)
        {
            stop();
        }
    }
    catch (...)
    {
    }
}

// A function-local static built once on first call, so the returned reference stays valid for the
// whole program and is the same object getName returns.
const std::string& TestInterface::name()
{
    static const std::string moduleName("TestInterface");
    return moduleName;
}

const std::string& TestInterface::getName() const
{
    return name();
}

bool TestInterface::init(const std::string& systemType)
{
    // Without a configuration source nothing is read, and neither the proxy nor the server is set
    // up.
    if (m_configurationInterface == nullptr)
    {
        return false;
    }
    const int port = m_configurationInterface->getValue(ConfigurationKey("TEST_INTERFACE", "SOCKET_PORT"), kDefaultPort);
    const std::string allowed =
        m_configurationInterface->getValue(ConfigurationKey("TEST_INTERFACE", "ALLOWED_PEERS"), std::string());
    std::vector<std::string> peers;
    if (!boost::algorithm::trim_copy(allowed).empty())
    {
        boost::algorithm::split(peers, allowed, boost::algorithm::is_any_of("|"));
        for (std::string& peer : peers)
        {
            boost::algorithm::trim(peer);
        }
    }
    // Called on every init, including with an empty list.
    m_ioController.setAllowedPeers(peers);

    m_messageProxy.setConfigurationInterface(m_configurationInterface);
    // Bound before the proxy's init, so notifications sent through the control object reach the
    // proxy from here on; the binding stays even if a later step fails.
    m_testInterfaceControl.setMessageProxy(&m_messageProxy);
    // A proxy failure returns false before the I/O controller is initialized, so no server is set
    // up.
    if (!m_messageProxy.init(systemType))
    {
        return false;
    }
    // The mask keeps the low 16 bits: 65014 passes unchanged, while 70000 & 0xFFFF = 4464. Client
    // messages are framed as XML, split on the XmlMessage delimiter and handed to the proxy's
    // receiver.
    return m_ioController.init(static_cast<uint16_t>(port & 0xFFFF), m_messageProxy.getReceiver(),
                               &m_tcpAcceptorStarter, kAckNakTimeoutMs, IoControllerServer::MESSAGE_FORMAT_XML,
                               pos::XmlMessage::delimiter(), 0);
}

void TestInterface::start()
{
    // stop and the destructor stop the controller only while this flag is true.
    m_running = true;
    m_ioController.start();
}

void TestInterface::stop()
{
    // A second stop, or a stop without a start, does nothing.
    if (m_running)
    {
        m_running = false;
        m_ioController.stop();
    }
}

void TestInterface::setLightCurtainTestInterface(LightCurtainTestInterface* lightCurtain)
{
    m_messageProxy.setLightCurtainTestInterface(lightCurtain);
}

void TestInterface::setCameraModuleTestInterface(CameraModuleTestInterface* camera)
{
    m_messageProxy.setCameraModuleTestInterface(camera);
}

void TestInterface::setScaleTestInterface(ScaleTestInterface* scale)
{
    m_messageProxy.setScaleTestInterface(scale);
}

void TestInterface::setSpectrometerTestInterface(SpectrometerTestInterface* spectrometer)
{
    m_messageProxy.setSpectrometerTestInterface(spectrometer);
}

void TestInterface::setBarcodeReaderTestInterface(BarcodeReaderTestInterface* barcodeReader)
{
    m_messageProxy.setBarcodeReaderTestInterface(barcodeReader);
}

void TestInterface::setPayHWTestInterface(pay::PayHWTestInterface* payHardware)
{
    m_messageProxy.setPayHWTestInterface(payHardware);
}

void TestInterface::setControlboardMKIITestInterface(ControlBoardMKIITestInterface* controlBoard)
{
    m_messageProxy.setControlboardMKIITestInterface(controlBoard);
}

void TestInterface::setLineScanCameraTestInterface(LineScanCameraTestInterface* lineScanCamera)
{
    m_messageProxy.setLineScanCameraTestInterface(lineScanCamera);
}

void TestInterface::setWeightDatabaseTestInterface(WeightDatabaseTestInterface* weightDatabase)
{
    m_messageProxy.setWeightDatabaseTestInterface(weightDatabase);
}

void TestInterface::setPayControlInterface(PayControlInterface* pay)
{
    // Forwarded to the proxy's pay control setter, which has a different name.
    m_messageProxy.setTormelControlInterface(pay);
}

void TestInterface::setConfigurationInterface(ConfigurationInterface* configuration)
{
    m_configurationInterface = configuration;
    // Stored here for init to read and also given to the proxy at once; init gives it to the proxy
    // again.
    m_messageProxy.setConfigurationInterface(configuration);
}

HardwareStatusInterface* TestInterface::getHardwareStatusInterface()
{
    // Points into this object, so it must not be used after this object is destroyed.
    return &m_hardwareStatus;
}

TestInterfaceControlInterface* TestInterface::getTestInterfaceControlInterface()
{
    // Until init binds the proxy, notifications sent through this object are dropped.
    return &m_testInterfaceControl;
}

void TestInterface::addTestInterfaceObserver(TestInterfaceObserverInterface* observer)
{
    m_messageProxy.addTestInterfaceObserver(observer);
}

uint16_t TestInterface::getListeningPort()
{
    return m_ioController.getListeningPort();
}

} // namespace sco
} // namespace zarn
