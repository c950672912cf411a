/*
 * Opens a serial port for one light curtain and forwards whatever the port reads to the report
 * function. connectToLC builds the port settings from the configuration, closes any port open
 * under another name and keeps the new port only once it has opened. The port's worker calls
 * received for each read, and received hands a copy of the bytes to the callback. m_mutex guards
 * the port and both names; stop, the destructor and a change of name all close through
 * closeLocked, which stops the port's worker before releasing the port.
 */
#include "LibLightCurtain/Source/ConnectionTypes/LightCurtainCOMConnection.h"

#include <exception>

#include <boost/thread/thread.hpp>

#include "LibLogger/Source/Logger.h"
#include "LibUtilities/Source/SerialPort.h"

namespace zarn {
namespace sco {

// Adds the curtain id in parentheses to each log line; it reads m_config, so it works only inside
// members.
#define COM_LOG(component, level) SCO_LOG(component, level) << "(" << m_config.m_lcId << ")"

LightCurtainCOMConnection::LightCurtainCOMConnection(LightCurtainConfig config, unsigned readRetryDelayMs)
    : m_config(config), m_readRetryDelayMs(readRetryDelayMs)
{
}

LightCurtainCOMConnection::~LightCurtainCOMConnection()
{
    // Nothing escapes the destructor: a std::exception is logged and anything else is swallowed.
    try
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        closeLocked();
        COM_LOG("Lightcurtain", DEBUG) << " Destructor finished";
    }
    catch (const std::exception& e)
    {
        COM_LOG("IoController", ERROR) << " Unexpected exception caught in LightCurtainController destructor "
                                       << e.what();
    }
    catch (...)
    {
    }
}

bool LightCurtainCOMConnection::connectToLC(std::string portName)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Asking again for the port already open returns at once, so repeated calls neither reopen the
    // device nor restart its worker.
    if (m_serialPort && portName == m_openPortName)
    {
        COM_LOG("LightCurtain", TRACE) << " COM port " << portName << " already Open.";
        return true;
    }
    if (m_serialPort)
    {
        COM_LOG("LightCurtain", TRACE) << " Closing old COM port " << m_openPortName;
        closeLocked();
    }
    COM_LOG("LightCurtain", TRACE) << " Open COM port " << portName;
    // The old port is already closed at this point, so a refusal here leaves the connection with
    // no port at all.
    if (m_config.m_comDataBits < 5 || m_config.m_comDataBits > 8)
    {
        COM_LOG("LightCurtain", ERROR) << " Failed to open COM port " << portName
                                       << ": character size not supported: " << m_config.m_comDataBits;
        return false;
    }
    SerialPort::Configuration settings;
    settings.m_baudrate = boost::asio::serial_port_base::baud_rate(static_cast<unsigned>(m_config.m_comBaudRate));
    settings.m_characterSize = boost::asio::serial_port_base::character_size(m_config.m_comDataBits);
    settings.m_flowControl =
        boost::asio::serial_port_base::flow_control(boost::asio::serial_port_base::flow_control::none);
    boost::asio::serial_port_base::parity::type parity = boost::asio::serial_port_base::parity::none;
    // Only "o" and "e" select a parity; any other value gives none.
    if (m_config.m_comParity == "o")
    {
        parity = boost::asio::serial_port_base::parity::odd;
    }
    else if (m_config.m_comParity == "e")
    {
        parity = boost::asio::serial_port_base::parity::even;
    }
    settings.m_parity = boost::asio::serial_port_base::parity(parity);
    boost::asio::serial_port_base::stop_bits::type stopBits = boost::asio::serial_port_base::stop_bits::one;
    // Stop bits are compared exactly with 2.0 and 1.5; any other value gives one stop bit.
    if (m_config.m_comStopBits == 2.0f)
    {
        stopBits = boost::asio::serial_port_base::stop_bits::two;
    }
    else if (m_config.m_comStopBits == 1.5f)
    {
        stopBits = boost::asio::serial_port_base::stop_bits::onepointfive;
    }
    settings.m_stopBits = boost::asio::serial_port_base::stop_bits(stopBits);
    settings.m_name = "LightCurtain " + std::to_string(m_config.m_lcId);
    settings.m_readRetryDelay = m_readRetryDelayMs;

    std::unique_ptr<SerialPort> port(
        new SerialPort(settings, [this](const std::vector<unsigned char>& bytes) { received(bytes); }));
    if (!port->open(portName))
    {
        // As in closeLocked, stop joins the port's worker, so a pending interruption of the caller
        // must not cut it short.
        boost::this_thread::disable_interruption noInterruption;
        const std::string reason = port->getOpenFailure();
        // A device opened with refused options is closed again.
        port->stop();
        COM_LOG("LightCurtain", ERROR) << " Failed to open COM port " << portName << ": " << reason;
        port.reset();
        return false;
    }
    // Only a port that opened is kept. m_portName is not cleared by a close, so getPortName still
    // reports the last port opened after stop.
    m_serialPort = std::move(port);
    m_portName = portName;
    m_openPortName = portName;
    COM_LOG("LightCurtain", DEBUG) << " Start reading data";
    return true;
}

// Runs on the port's worker thread, once per completed read; the callback gets the bytes and their
// count, which is the same as the vector's size.
void LightCurtainCOMConnection::received(const std::vector<unsigned char>& bytes)
{
    if (m_config.m_debugLogs)
    {
        COM_LOG("LightCurtain", DEBUG) << " Bytes transferred: " << bytes.size();
    }
    if (m_reportDataFunction)
    {
        m_reportDataFunction(std::vector<uint8_t>(bytes.begin(), bytes.end()), static_cast<uint32_t>(bytes.size()));
    }
}

// Nothing to do: reading starts inside connectToLC.
void LightCurtainCOMConnection::start() {}

// The caller must hold m_mutex. Closing when no port is open does nothing.
void LightCurtainCOMConnection::closeLocked()
{
    if (m_serialPort)
    {
        // The port's worker is joined on the way: a pending interruption of
        // the calling thread (a supervision being stopped) must not cut it short.
        boost::this_thread::disable_interruption noInterruption;
        // Ends the worker; a delivery under way finishes first.
        m_serialPort->stop();
        m_serialPort.reset();
        m_openPortName.clear();
    }
}

void LightCurtainCOMConnection::stop()
{
    // An exception while closing is logged and not passed on to the caller.
    try
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_serialPort)
        {
            COM_LOG("LightCurtain", DEBUG) << " No old port connection to close ";
            return;
        }
        COM_LOG("LightCurtain", DEBUG) << " Closing old port connection" << m_portName;
        closeLocked();
    }
    catch (const std::exception& e)
    {
        COM_LOG("LightCurtain", ERROR) << " Failed to close COM port " << m_portName << ": " << e.what();
    }
}

// True means the data was handed to the port's asynchronous send, not that it has gone out on the
// line.
bool LightCurtainCOMConnection::writeData(const std::string& data)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_serialPort || !m_serialPort->is_open())
    {
        COM_LOG("LightCurtain", DEBUG) << " Write refused, port is closed";
        return false;
    }
    if (m_config.m_debugLogs)
    {
        COM_LOG("LightCurtain", DEBUG) << " Writing " << data.size() << " bytes";
    }
    m_serialPort->asyncSend(data);
    return true;
}

std::string LightCurtainCOMConnection::getPortName()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_portName;
}

bool LightCurtainCOMConnection::isOpen()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_serialPort && m_serialPort->is_open();
}

void LightCurtainCOMConnection::setReportDataFunction(const LightCurtainReportDataFunction& function)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_reportDataFunction = function;
}

} // namespace sco
} // namespace zarn
