/*
 * Connects to one light curtain through an IoControllerClient and passes what it receives to the
 * report function through the nested DataReceiver. connectToLC stores the name it was given,
 * checks the configured TCP port, sets the client up in binary or carriage-return text mode,
 * starts it and reads the connection status once after a fixed wait. The client calls
 * DataReceiver, which reaches back into its owner's configuration and report function. The address
 * and port always come from the configuration; the name passed to connectToLC is only kept for
 * getPortName.
 */
#include "LibLightCurtain/Source/ConnectionTypes/LightCurtainEthernetConnection.h"

#include <chrono>
#include <thread>
#include <vector>

#include <boost/thread/thread.hpp>

#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {

namespace {
const char* const Component = "LightCurtainEthernetConnection";
}

#define ETH_LOG(level) SCO_LOG(Component, level) << "(" << m_config.m_lcId << ")"

LightCurtainEthernetConnection::LightCurtainEthernetConnection(LightCurtainConfig config, unsigned connectWaitMs,
                                                               uint32_t reconnectDelayMs)
    : m_config(config), m_connectWaitMs(connectWaitMs), m_dataReceiver(this), m_tcpClient(true, reconnectDelayMs)
{
    SCO_LOG(Component, DEBUG) << "Constructor";
}

LightCurtainEthernetConnection::~LightCurtainEthernetConnection()
{
    try
    {
        // The owner stops first; the client's thread must not outlive us.
        m_tcpClient.stop();
        ETH_LOG(DEBUG) << " Destructor finished";
    }
    catch (...)
    {
    }
}

bool LightCurtainEthernetConnection::connectToLC(std::string portName)
{
    {
        std::lock_guard<std::mutex> lock(m_portNameMutex);
        m_portName = portName;
    }
    // Checked before narrowing: 70000 would otherwise wrap to 4464 and reach another port.
    if (m_config.m_port < 1 || m_config.m_port > 65535)
    {
        ETH_LOG(ERROR) << " Ethernet port " << m_config.m_port << " is not a TCP port (1..65535)";
        return false;
    }
    const unsigned short port = static_cast<unsigned short>(m_config.m_port);
    if (m_config.m_binaryMode)
    {
        m_tcpClient.initRawPacketStream(port, &m_dataReceiver, m_config.m_ipAddress);
    }
    else
    {
        // Text mode splits the stream at each carriage return, so every notifyMessage carries one
        // message without its terminator.
        m_tcpClient.init(port, &m_dataReceiver, m_config.m_ipAddress, "\r", false);
    }
    m_tcpClient.start();
    // The result is the status after this fixed wait. A connection that completes later still
    // reports false here, although the client keeps trying.
    std::this_thread::sleep_for(std::chrono::milliseconds(m_connectWaitMs));
    const bool connected = m_tcpClient.getConnectionStatus();
    ETH_LOG(DEBUG) << " connectToLC: " << (connected ? "SUCCESSFUL" : "UNSUCCESSFUL");
    return connected;
}

void LightCurtainEthernetConnection::start() {}

void LightCurtainEthernetConnection::stop()
{
    SCO_LOG(Component, DEBUG) << "Stop";
    // The client's thread is joined; an interruption of the caller must wait.
    boost::this_thread::disable_interruption noInterruption;
    m_tcpClient.stop();
}

bool LightCurtainEthernetConnection::writeData(const std::string& data)
{
    if (m_config.m_debugLogs)
    {
        ETH_LOG(DEBUG) << " Writing data: " << data;
    }
    // The result is whatever the client's send reports.
    return m_tcpClient.send(data);
}

std::string LightCurtainEthernetConnection::getPortName()
{
    std::lock_guard<std::mutex> lock(m_portNameMutex);
    return m_portName;
}

bool LightCurtainEthernetConnection::isOpen()
{
    return m_tcpClient.getConnectionStatus();
}

void LightCurtainEthernetConnection::setReportDataFunction(const LightCurtainReportDataFunction& function)
{
    m_reportDataFunction = function;
}

void LightCurtainEthernetConnection::DataReceiver::notifyMessage(const std::string& message)
{
    if (m_owner->m_config.m_debugLogs)
    {
        SCO_LOG(Component, DEBUG) << "(" << m_owner->m_config.m_lcId << ")" << " Received data: " << message;
    }
    if (m_owner->m_reportDataFunction)
    {
        m_owner->m_reportDataFunction(std::vector<uint8_t>(message.begin(), message.end()),
                                      static_cast<uint32_t>(message.size()));
    }
}

void LightCurtainEthernetConnection::DataReceiver::notifyRawData(const signed char* data, int length)
{
    if (m_owner->m_config.m_debugLogs)
    {
        SCO_LOG(Component, DEBUG) << "(" << m_owner->m_config.m_lcId << ")" << " Received data, size=" << length;
    }
    std::vector<uint8_t> bytes;
    if (length > 0 && data)
    {
        const uint8_t* begin = reinterpret_cast<const uint8_t*>(data);
        bytes.assign(begin, begin + length);
    }
    if (m_owner->m_reportDataFunction)
    {
        m_owner->m_reportDataFunction(bytes, static_cast<uint32_t>(bytes.size()));
    }
}

void LightCurtainEthernetConnection::DataReceiver::notifyConnection(bool connected)
{
    SCO_LOG(Component, DEBUG) << "(" << m_owner->m_config.m_lcId << ")" << " Connection is: "
                              << (connected ? "ACTIVE" : "INACTIVE");
}

} // namespace sco
} // namespace zarn
