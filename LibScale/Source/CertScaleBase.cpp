/*
 * Opens the certified scale's serial line and shares it with the port's threads. init builds a
 * port configuration from the stored settings and the protocol's delimiter or match condition,
 * opens the new port and only then swaps it in atomically. stop, isPortOpen and send each take
 * their own atomic copy of the pointer, so the port they use stays alive even if init or
 * releaseSerialPort replaces it during the call. A counter of requests left without a decoded
 * weight is kept apart from the port.
 */
#include "LibScale/Source/CertScaleBase.h"

#include <iomanip>
#include <sstream>

#include "LibLogger/Source/LogText.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {

namespace {
const char* const Component = "CertScaleBase";
// Passed to the port configuration as its read retry delay.
const unsigned ReadRetryDelayMs = 1000;
} // namespace

// The port stays empty until init succeeds; the delimiter and match condition are left for the
// protocol's constructor to set.
CertScaleBase::CertScaleBase(CertScaleController* controller)
    : m_serialPortSettings(0, 8, 0, 0, 0)
    , m_certScaleController(controller)
    , m_debugLogs(false)
    , m_matchCondition(nullptr)
    , m_requestCounter(0)
{
}

CertScaleBase::~CertScaleBase() {}

bool CertScaleBase::init(const std::string& port)
{
    SCO_LOG(Component, DEBUG) << "Initialize certified scale serialport";
    SerialPort::Configuration configuration;
    configuration.m_baudrate = m_serialPortSettings.baudRate;
    configuration.m_characterSize = m_serialPortSettings.characterSize;
    // The settings' flow control is not applied.
    configuration.m_flowControl =
        boost::asio::serial_port_base::flow_control(boost::asio::serial_port_base::flow_control::none);
    configuration.m_parity = m_serialPortSettings.parity;
    configuration.m_stopBits = m_serialPortSettings.stopBits;
    configuration.m_readRetryDelay = ReadRetryDelayMs;
    // A delimiter takes precedence over a match condition; with neither set the configuration
    // keeps its own framing default.
    if (!m_delimiter.empty())
    {
        std::ostringstream hex;
        for (unsigned char c : m_delimiter)
        {
            // Each byte becomes two lowercase hex digits; a delimiter of carriage return and line
            // feed logs as 0d0a.
            hex << std::hex << std::setw(2) << std::setfill('0') << static_cast<int>(c);
        }
        SCO_LOG(Component, DEBUG) << "Use delimiter " << logText(m_delimiter) << " hex=0x" << hex.str();
        configuration.m_delimiter = m_delimiter;
    }
    else if (m_matchCondition)
    {
        configuration.m_matchCondition = m_matchCondition;
    }
    SCO_LOG(Component, DEBUG) << "m_baudrate: " << m_serialPortSettings.baudRate.value();
    SCO_LOG(Component, DEBUG) << "m_characterSize: " << m_serialPortSettings.characterSize.value();
    // This switch only logs the parity; it changes nothing in the configuration.
    switch (m_serialPortSettings.parity.value())
    {
    case boost::asio::serial_port_base::parity::none:
        SCO_LOG(Component, DEBUG) << "m_parity: None";
        break;
    case boost::asio::serial_port_base::parity::odd:
        SCO_LOG(Component, DEBUG) << "m_parity: Odd";
        break;
    case boost::asio::serial_port_base::parity::even:
        SCO_LOG(Component, DEBUG) << "m_parity: Even";
        break;
    default:
        SCO_LOG(Component, DEBUG) << "m_parity: Unknown";
        break;
    }
    SCO_LOG(Component, DEBUG) << "m_stopBits: " << static_cast<int>(m_serialPortSettings.stopBits.value());
    // The callback captures this, so the port must be stopped before the protocol object goes,
    // which is why its destructor calls releaseSerialPort.
    const std::shared_ptr<SerialPort> serialPort = std::make_shared<SerialPort>(
        configuration, [this](const std::vector<unsigned char>& reply) { handleIncomingMessage(reply); });
    // The new line is opened beside the old one: a port that fails leaves the
    // scale on its old line. The polling and reading threads read the pointer
    // while a port change replaces it; the old port then stops.
    if (!serialPort->open(port))
    {
        // A port that fails to open is stopped and dropped; m_portName and m_serialPort keep their
        // old values.
        serialPort->stop();
        return false;
    }
    m_portName = port;
    // Any thread still holding a copy of the old port keeps it alive until it is done, even after
    // it is stopped here.
    const std::shared_ptr<SerialPort> oldPort = std::atomic_exchange(&m_serialPort, serialPort);
    if (oldPort)
    {
        oldPort->stop();
    }
    return true;
}

ComSettings& CertScaleBase::getSerialPortSettings()
{
    return m_serialPortSettings;
}

// The base sends nothing and reports success.
bool CertScaleBase::requestCertifiedWeight()
{
    return true;
}

bool CertScaleBase::getDebugLogs()
{
    return m_debugLogs;
}

void CertScaleBase::setDebugLogs(bool debugLogs)
{
    m_debugLogs = debugLogs;
}

void CertScaleBase::start() {}

void CertScaleBase::stop()
{
    const std::shared_ptr<SerialPort> port = std::atomic_load(&m_serialPort);
    if (port)
    {
        port->stop();
    }
}

bool CertScaleBase::isPortOpen()
{
    const std::shared_ptr<SerialPort> port = std::atomic_load(&m_serialPort);
    return port && port->is_open();
}

// Only increaseRequestCounter and clearRequestCounter change this count; this class itself never
// calls them.
int CertScaleBase::getNumberOfMissedResponses() const
{
    return m_requestCounter;
}

void CertScaleBase::increaseRequestCounter()
{
    ++m_requestCounter;
}

void CertScaleBase::clearRequestCounter()
{
    m_requestCounter = 0;
}

void CertScaleBase::releaseSerialPort()
{
    // After the exchange with an empty pointer, send returns false and isPortOpen returns false.
    std::shared_ptr<SerialPort> port = std::atomic_exchange(&m_serialPort, std::shared_ptr<SerialPort>());
    if (port)
    {
        port->stop();
    }
}

// The catch-all keeps an exception from logging or stopping the port from leaving a destructor.
void CertScaleBase::releaseOnDestruction(const char* component) noexcept
{
    try
    {
        SCO_LOG(component, DEBUG) << "Destructor";
        releaseSerialPort();
    }
    catch (...)
    {
    }
}

bool CertScaleBase::send(const std::string& bytes)
{
    const std::shared_ptr<SerialPort> port = std::atomic_load(&m_serialPort);
    if (!port)
    {
        return false;
    }
    // true only means the bytes were handed to the port's queue, not that the scale received them.
    port->asyncSend(bytes);
    return true;
}

} // namespace sco
} // namespace zarn
