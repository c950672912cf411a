/*
 * Connects to a board over TCP through an IoControllerClient. The TCPClientReceiver passes each
 * received chunk to the data callback. It also records connection changes under m_sync's mutex and
 * signals them. start() launches the client once and waits on that signal until a connection, the
 * time-out or an interrupt. interruptStart() and stop() wake that wait and keep any later start
 * from connecting.
 */
#include "LibControlBoard/Source/ControlBoardTCPMedium.h"

#include <vector>

#include "LibLogger/Source/Logger.h"
#include "LibUtilities/Source/ByteArrayConversionHelperFunctions.h"

namespace zarn {
namespace sco {

namespace {
const char* const Component = "ControlBoardTCPMedium";
}

ControlBoardTCPMedium::TCPClientReceiver::TCPClientReceiver(unsigned short port, const std::string& address,
                                                            SendAndReceiveSync* sync, const DataCallback& callback,
                                                            const std::string& name)
    : m_connected(false)
    , m_port(port)
    , m_address(address)
    , m_sync(sync)
    , m_callback(callback)
    , m_name(name)
{
}

void ControlBoardTCPMedium::TCPClientReceiver::notifyMessage(const std::string& message)
{
    // The level is checked first so the hex conversion is skipped when TRACE is off.
    if (Logger::getReportLevel() <= Logger::TRACE)
    {
        SCO_LOG("ControlBoard", TRACE) << "<" << m_name << ">notifyMessage(): received message: "
                                       << ByteArrayConversionHelperFunctions::hexToString(message)
                                       << ". Send it to parse function";
    }
    // Exceptions from the callback are logged and swallowed so they do not reach the client's
    // receive path.
    try
    {
        m_callback(std::vector<unsigned char>(message.begin(), message.end()));
    }
    catch (const std::exception& e)
    {
        SCO_LOG("ControlBoard", ERROR) << "<" << m_name << ">notifyMessage(): unexpected exception: " << e.what();
    }
    catch (...)
    {
        SCO_LOG("ControlBoard", ERROR) << "<" << m_name << ">notifyMessage(): unexpected exception";
    }
}

void ControlBoardTCPMedium::TCPClientReceiver::notifyConnection(bool connected)
{
    // The flag is set and signalled under the same mutex start() waits with. This way the change
    // cannot fall between start's check of the predicate and its wait.
    boost::lock_guard<boost::mutex> lock(m_sync->m_waitMutex);
    SCO_LOG("ControlBoard", INFO) << "<" << m_name << ">notifyConnection(): Socket status is now: "
                                  << (connected ? "connected" : "not connected") << " towards ip address "
                                  << m_address << " on port: " << m_port;
    m_connected = connected;
    m_sync->m_condition.notify_one();
}

ControlBoardTCPMedium::ControlBoardTCPMedium(const std::string& delimiter, unsigned short port,
                                             const std::string& address, const DataCallback& callback,
                                             int32_t timeoutS, const std::string& name, uint32_t reconnectDelayMs)
    : m_receiver(port, address, &m_sync, callback, name)
    , m_client(new IoControllerClient(false, reconnectDelayMs))
    , m_timeoutS(timeoutS)
    , m_name(name)
    , m_started(false)
    , m_startInterrupted(false)
{
    // The client is only configured here; it first runs when start() is called.
    m_client->init(port, &m_receiver, address, delimiter, false);
}

ControlBoardTCPMedium::~ControlBoardTCPMedium()
{
    // Exceptions from stopping the client are swallowed so destruction does not throw.
    try
    {
        m_client->stop();
    }
    catch (...)
    {
    }
}

bool ControlBoardTCPMedium::start(const std::string& /*port*/)
{
    SCO_LOG(Component, TRACE) << "<" << m_name << ">open(): Start TCPClient";
    boost::unique_lock<boost::mutex> lock(m_sync.m_waitMutex);
    // Nothing shown clears this flag, so after stop() or interruptStart() every start returns
    // false.
    if (m_startInterrupted)
    {
        return false; // stopping: no new connection
    }
    if (m_receiver.m_connected)
    {
        SCO_LOG(Component, DEBUG) << "<" << m_name << ">open(): TCPClient is already running";
        return true;
    }
    SCO_LOG("Spectrometer", DEBUG) << "<" << m_name << ">open(): Starting TCPClient";
    // exchange makes only the first start launch the client; later calls just wait for the
    // connection.
    if (!m_started.exchange(true))
    {
        m_client->start();
    }
    // A refused attempt is retried by the client: only a connection, the
    // time-out or a stop ends the wait.
    const auto deadline = boost::chrono::steady_clock::now() + boost::chrono::seconds(m_timeoutS);
    // ended is false only when the deadline passed with neither a connection nor an interrupt.
    // Example: with m_timeoutS of 5, the wait lasts at most five seconds.
    const bool ended = m_sync.waitUntil(lock, deadline, [&] { return m_receiver.m_connected || m_startInterrupted; });
    if (m_startInterrupted)
    {
        return false;
    }
    // A time-out is only logged: start still returns true and the client keeps retrying in the
    // background.
    if (!ended)
    {
        SCO_LOG(Component, WARNING) << "<" << m_name << ">open(): Failed to connect to port " << m_receiver.m_port
                                    << " on address: " << m_receiver.m_address
                                    << " since no connection within: " << m_timeoutS << " seconds";
    }
    return true;
}

void ControlBoardTCPMedium::interruptStart()
{
    boost::lock_guard<boost::mutex> lock(m_sync.m_waitMutex);
    m_startInterrupted = true;
    // notify_all wakes every start that is waiting, not just one.
    m_sync.m_condition.notify_all();
}

void ControlBoardTCPMedium::stop()
{
    interruptStart();
    SCO_LOG(Component, TRACE) << "<" << m_name << ">stop()";
    // The wait is interrupted first, so no start is left blocked while the client shuts down.
    m_client->stop();
    m_started = false;
}

bool ControlBoardTCPMedium::close()
{
    SCO_LOG(Component, TRACE) << "<" << m_name << ">close()";
    // Does nothing; the connection stays up until stop().
    return true;
}

bool ControlBoardTCPMedium::is_open()
{
    // Reflects the last connection state reported through notifyConnection.
    return m_receiver.m_connected;
}

bool ControlBoardTCPMedium::asyncSend(const std::string& bytes)
{
    return m_client->send(bytes);
}

std::string ControlBoardTCPMedium::getPortName()
{
    // A TCP medium has no serial port name to report.
    return "";
}

} // namespace sco
} // namespace zarn
