/*
 * Builds and runs the module that links the POS to the station over TCP. The constructor wires
 * each observer adapter to one message proxy, and the proxy sits on the I/O controller (the
 * server). init reads and checks the POS_INTERFACE settings. It hands the proxy its configuration,
 * statistics sink and observer list, and sets the bind retries and the peer list on the server. It
 * then initialises the proxy and, last, the server with the proxy's receiver. Interface setters go
 * straight to the proxy; the expected call order is setters, init, start, stop, and the destructor
 * stops only a module that was started and not yet stopped.
 */
#include "LibPOSInterface/Source/POS_Interface.h"

#include <string>
#include <vector>

#include <boost/algorithm/string.hpp>

#include "LibConfiguration/Source/ConfigurationInterface.h"
#include "LibInterfaces/Source/NullScoStatisticsInterface.h"
#include "LibLogger/Source/Logger.h"
#include "LibUtilities/Source/Network/TcpAcceptorStarterConfig.h"

namespace zarn {
namespace sco {

namespace {

// Section of every configuration key init reads, e.g. POS_INTERFACE.POS_PORT.
const char* const kSection = "POS_INTERFACE";

// Inclusive check of lowest..65535, so the later static_cast to uint16_t cannot wrap (65536 would
// become 0, 70000 would become 4464); in16Bits(0, 1) is false, while in16Bits(0, 0) and
// in16Bits(65535, 1) are true.
bool in16Bits(int value, int lowest)
{
    return value >= lowest && value <= 65535;
}

} // namespace

// Members are built in their declaration order in the header, not the order of this list: first
// the server, then the proxy that takes a reference to it, then the acceptor starter with a
// default config that init replaces, then the nine adapters that take the proxy. Moving a member
// above one it references would hand out a reference to an object not yet built.
POS_Interface::POS_Interface()
    : m_messageProxy(m_ioController)
    , m_tcpAcceptorStarter(TcpAcceptorStarterConfig())
    , m_flowLogicObserver(m_messageProxy)
    , m_scaleObserver(m_messageProxy)
    , m_systemStatusObserver(m_messageProxy)
    , m_exitLogicObserver(m_messageProxy)
    , m_attendObserver(m_messageProxy)
    , m_payObserver(m_messageProxy)
    , m_lightTowerObserver(m_messageProxy)
    , m_sensorObserver(m_messageProxy)
    , m_kvdObserver(m_messageProxy)
    , m_configurationInterface(nullptr)
    , m_scoStatistics(nullptr)
    , m_started(false)
    , m_stopped(false)
{
}

POS_Interface::~POS_Interface()
{
    // Keeps any exception from the log call or stop() inside the destructor, since one escaping a
    // destructor ends the program. After the body, members go in reverse declaration order: the
    // adapters before the proxy, the proxy before the server.
    try
    {
        SCO_LOG("POS_Interface", DEBUG) << "Destructor";
        // The server calls the proxy's receiver while it closes: it must not
        // outlive the proxy running.
        if (m_started && !m_stopped)
        {
            stop();
        }
    }
    catch (...)
    {
    }
}

// Function-local static, built once on the first call (concurrent first calls still build it once,
// as C++11 requires) and alive until program exit, so the returned reference never dangles.
const std::string& POS_Interface::name()
{
    static const std::string moduleName("POS_Interface");
    return moduleName;
}

// Returns the very string object that the static name() returns.
const std::string& POS_Interface::getName() const
{
    return name();
}

// Returns false when no configuration was set, the port is outside 1..65535, a bind-retry value is
// outside 0..65535, or the proxy refuses its init; otherwise returns the server's own init result.
// The port is checked before any wiring, but the retry values are checked after the proxy has its
// configuration, statistics and observers, so a false return can leave the proxy configured yet
// not initialised. Interfaces and observers are to be set before this call.
bool POS_Interface::init(const std::string& systemType)
{
    ConfigurationInterface* config = m_configurationInterface;
    if (config == nullptr)
    {
        return false;
    }
    // Defaults when a key is absent: port 65000, socket timeout 5000 ms, API version 3.5,
    // OUTPUT_BEFORE... 1, SKIP_CHECK_DIGIT... 0. The type of each default picks the getValue
    // overload, so all are read as int except the API version.
    const int port = config->getValue(ConfigurationKey(kSection, "POS_PORT"), 65000);
    int socketTimeout = config->getValue(ConfigurationKey(kSection, "SOCKET_TIMEOUT_MS"), 5000);
    // Read as a double (the 3.5f default widened) and narrowed back to float for the server; 3.5
    // is exact in both.
    const float defaultApiVersion =
        static_cast<float>(config->getValue(ConfigurationKey(kSection, "DEFAULT_API_VERSION"), static_cast<double>(3.5f)));
    // Becomes a flag only at the server init below, as outputBefore != 1: the default 1 gives
    // false, and 0, 2 or any other value gives true.
    const int outputBefore = config->getValue(ConfigurationKey(kSection, "OUTPUT_BEFORE_SET_HIGHEST_API_VERSION"), 1);
    // Any non-zero value, negative ones included, turns the skip on; the flag reaches only the
    // proxy's init.
    const int skipCheckDigit = config->getValue(ConfigurationKey(kSection, "SKIP_CHECK_DIGIT_FOR_VARIABLE_BARCODES"), 0);
    // Port 0 and values above 65535 fail here, before any wiring or null-sink creation; e.g.
    // POS_PORT=70000 logs an error and returns false.
    if (!in16Bits(port, 1))
    {
        SCO_LOG("POS_Interface", ERROR) << "POS_PORT " << port << " is not a TCP port (1..65535)";
        return false;
    }
    // Zero and negative values are replaced, not refused, so the cast to unsigned at the server
    // init always sees a positive number; e.g. -1 becomes 5000 instead of converting to a huge
    // unsigned value.
    if (socketTimeout <= 0)
    {
        // No wait at all would drop the POS after every message of ours.
        SCO_LOG("POS_Interface", WARNING) << "SOCKET_TIMEOUT_MS " << socketTimeout << " is not a wait, 5000 taken";
        socketTimeout = 5000;
    }

    // With no sink handed in, the module makes and owns a NullScoStatisticsInterface, and
    // m_scoStatistics then points into m_ownedStatistics. A second init finds the pointer set and
    // makes no new sink.
    if (m_scoStatistics == nullptr)
    {
        m_ownedStatistics.reset(new NullScoStatisticsInterface());
        m_scoStatistics = m_ownedStatistics.get();
    }

    // A failure leaves every report going to the POS.
    m_flowLogicObserver.init(config);
    // From here the proxy holds the same configuration, the observer list as it stands now and a
    // statistics sink that is never null.
    m_messageProxy.setConfigurationInterface(config);
    m_messageProxy.setPOSInterfaceObservers(m_posInterfaceObservers);
    m_messageProxy.setScoStatisticsInterface(m_scoStatistics);

    // Defaults of 5 seconds and 10 retries; unlike the port, both may be 0.
    const int retryInterval = config->getValue(ConfigurationKey(kSection, "SERVER_SOCKET_BIND_RETRY_INTERVAL_SECONDS"), 5);
    const int retries = config->getValue(ConfigurationKey(kSection, "SERVER_SOCKET_BIND_RETRIES"), 10);
    // A value outside 0..65535 fails init, so the uint16_t casts below keep the configured numbers
    // exactly.
    if (!in16Bits(retryInterval, 0) || !in16Bits(retries, 0))
    {
        SCO_LOG("POS_Interface", ERROR) << "SERVER_SOCKET_BIND_RETRY_INTERVAL_SECONDS " << retryInterval
                                        << " or SERVER_SOCKET_BIND_RETRIES " << retries << " is out of range (0..65535)";
        return false;
    }
    // Replaces the default starter configuration given in the constructor; the starter's address
    // goes to the server at its init below.
    m_tcpAcceptorStarter.setConfig(
        TcpAcceptorStarterConfig(static_cast<uint16_t>(retries), static_cast<uint16_t>(retryInterval)));

    // Anyone reaching the port could act as the POS: only the listed peers are served.
    const std::string allowed = config->getValue(ConfigurationKey(kSection, "ALLOWED_PEERS"), std::string());
    std::vector<std::string> peers;
    if (!boost::algorithm::trim_copy(allowed).empty())
    {
        boost::algorithm::split(peers, allowed, boost::algorithm::is_any_of("|"));
        for (std::string& peer : peers)
        {
            boost::algorithm::trim(peer);
        }
    }
    // The list is handed to the server even when empty.
    m_ioController.setAllowedPeers(peers);

    // The proxy is initialised before the server, so a refused proxy init returns here and the
    // server is never set up. The system type and the check-digit flag reach the proxy only at
    // this call.
    if (!m_messageProxy.init(systemType, skipCheckDigit != 0))
    {
        return false;
    }
    // The server gets the checked port, the timeout, the proxy's receiver for incoming requests,
    // the acceptor starter, the default API version and the flag derived from
    // OUTPUT_BEFORE_SET_HIGHEST_API_VERSION.
    return m_ioController.init(static_cast<uint16_t>(port), static_cast<unsigned int>(socketTimeout),
                               m_messageProxy.getReceiver(), &m_tcpAcceptorStarter, defaultApiVersion,
                               outputBefore != 1);
}

// The flag is set before the server starts, so if the server's start throws, the destructor still
// calls stop().
void POS_Interface::start()
{
    m_started = true;
    m_ioController.start();
}

// Marks the module stopped first, so the destructor does not stop it again. The server then goes
// down before the proxy, for the same reason given in the destructor.
void POS_Interface::stop()
{
    m_stopped = true;
    m_ioController.stop();
    m_messageProxy.stop();
}

// Each getter returns the address of an adapter member. The pointer is the same on every call and
// valid while the module lives, and every adapter reports through the shared proxy.
FlowLogicObserverInterface* POS_Interface::getFlowLogicObserverInterface()
{
    return &m_flowLogicObserver;
}

ScaleObserverInterface* POS_Interface::getScaleObserverInterface()
{
    return &m_scaleObserver;
}

SystemStatusObserverInterface* POS_Interface::getSystemStatusObserverInterface()
{
    return &m_systemStatusObserver;
}

ExitLogicObserverInterface* POS_Interface::getExitLogicObserverInterface()
{
    return &m_exitLogicObserver;
}

AttendObserverInterface* POS_Interface::getAttendObserverInterface()
{
    return &m_attendObserver;
}

PayObserverInterface* POS_Interface::getPayObserverInterface()
{
    return &m_payObserver;
}

LightTowerObserverInterface* POS_Interface::getLightTowerObserver()
{
    return &m_lightTowerObserver;
}

// The control-board observer handed out is the SensorObserver adapter.
ControlBoardObserverInterface* POS_Interface::getControlBoardObserverInterface()
{
    return &m_sensorObserver;
}

// The control-interface setters keep nothing in this class and forward straight to the proxy; they
// work before init, and a null pointer is passed on as given.
void POS_Interface::setFlowLogicControlInterface(FlowLogicControlInterface* flowLogic)
{
    m_messageProxy.setFlowLogicControlInterface(flowLogic);
}

void POS_Interface::setSystemMonitorControlInterface(SystemMonitorControlInterface* systemMonitor)
{
    m_messageProxy.setSystemMonitorControlInterface(systemMonitor);
}

void POS_Interface::setScaleInterface(ScaleInterface* scale)
{
    m_messageProxy.setScaleInterface(scale);
}

void POS_Interface::setWeightDatabaseControlInterface(WeightDatabaseControlInterface* weightDatabase)
{
    m_messageProxy.setWeightDatabaseControlInterface(weightDatabase);
}

void POS_Interface::setLightCurtainInterface(LightCurtainInterface* lightCurtain)
{
    m_messageProxy.setLightCurtainInterface(lightCurtain);
}

void POS_Interface::setControlBoardControlInterface(ControlBoardControlInterface* controlBoard)
{
    m_messageProxy.setControlBoardControlInterface(controlBoard);
}

void POS_Interface::setLightTowerControlInterface(LightTowerControlInterface* lightTower)
{
    m_messageProxy.setLightTowerControlInterface(lightTower);
}

// The attend and pay interfaces reach the proxy through setters whose names differ from these.
void POS_Interface::setAttendControlInterface(AttendControlInterface* attend)
{
    m_messageProxy.setHalvekControlInterface(attend);
}

void POS_Interface::setPayControlInterface(PayControlInterface* pay)
{
    m_messageProxy.setTormelControlInterface(pay);
}

void POS_Interface::setArticleDatabaseControlInterface(ArticleDatabaseControlInterface* articleDatabase)
{
    m_messageProxy.setArticleDatabaseControlInterface(articleDatabase);
}

KVDObserverInterface* POS_Interface::getKVDObserverInterface()
{
    return &m_kvdObserver;
}

// Only stored, not owned. Nothing reads it until init, which fails while it is null.
void POS_Interface::setConfigurationInterface(ConfigurationInterface* configuration)
{
    m_configurationInterface = configuration;
}

// Read at init, where a non-null sink replaces the need for the null sink; a sink set after init
// reaches the proxy only at a later init.
void POS_Interface::setScoStatisticsInterface(ScoStatisticsInterface* statistics)
{
    m_scoStatistics = statistics;
}

// Appended as given, with null and duplicate pointers not filtered; the list reaches the proxy at
// init.
void POS_Interface::addPOSInterfaceObserver(POSInterfaceObserverInterface* observer)
{
    m_posInterfaceObservers.push_back(observer);
}

} // namespace sco
} // namespace zarn
