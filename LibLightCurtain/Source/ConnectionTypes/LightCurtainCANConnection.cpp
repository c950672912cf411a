/*
 * Connects to one light curtain over CAN. connectToLC restarts and checks the network interface
 * through external programs, opens the socket and starts a read thread. reader turns frames into
 * messages with CanMessageAssembler and posts each complete one to a delivery queue that calls the
 * report function. writeData splits outgoing text into frames of at most 8 bytes. m_connectMutex
 * serialises connectToLC, stop and getPortName, while the read thread and writeData run outside it
 * and check m_socketOpen. The Platform supplies the socket, the command runner, the check
 * directory, the pauses and the read timeout, so tests can replace each of them.
 */
#include "LibLightCurtain/Source/ConnectionTypes/LightCurtainCANConnection.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <cstdlib>
#include <exception>
#include <fstream>

#include <boost/chrono/duration.hpp>

#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {

// Prefixes every log line with the curtain's id in parentheses.
#define CAN_LOG(level) SCO_LOG("Lightcurtain", level) << "(" << m_config.m_lcId << ")"

namespace {
// The default platform: a real SocketCAN socket and a command runner with its default ten-second
// limit; the other Platform fields keep the values Platform gives them.
LightCurtainCANConnection::Platform realPlatform()
{
    LightCurtainCANConnection::Platform platform;
    platform.m_socket = std::shared_ptr<CanSocketInterface>(makeSocketCanSocket());
    platform.m_runner = std::shared_ptr<CommandRunnerInterface>(makeForkExecCommandRunner());
    return platform;
}
} // namespace

LightCurtainCANConnection::LightCurtainCANConnection(LightCurtainConfig config)
    : LightCurtainCANConnection(config, realPlatform())
{
}

LightCurtainCANConnection::LightCurtainCANConnection(LightCurtainConfig config, const Platform& platform)
    : m_config(config)
    , m_platform(platform)
    , m_readThreadRunning(false)
    , m_socketOpen(false)
    , m_portName("-1")
    , m_assembler(0)
    , m_deliveries("LightCurtainCANConnection")
{
    // The board address is parsed as decimal, and text that does not parse gives 0. Example:
    // address "5" sends on 0x105 and receives on 0x185.
    const long address = std::strtol(m_config.m_boardAddress.c_str(), nullptr, 10);
    m_sendCanId = static_cast<uint32_t>(address + 0x100);
    m_receiveCanId = static_cast<uint32_t>(address + 0x180);
    // Rebuilt once the receive id is known, since the member initializer ran with id 0.
    m_assembler = CanMessageAssembler(m_receiveCanId);
}

LightCurtainCANConnection::~LightCurtainCANConnection()
{
    try
    {
        // The owner stops first; this only makes sure no thread outlives us.
        stopReadThread();
        // Deliveries stop only after the read thread is joined, so no new message is posted while
        // the queue shuts down.
        m_deliveries.stop();
        CAN_LOG(DEBUG) << " Destructor finished";
    }
    catch (...)
    {
    }
}

bool LightCurtainCANConnection::validInterfaceName(const std::string& name)
{
    // 15 is the longest name that fits the platform's 16-byte interface name with its terminator.
    // The name goes into command arguments and a file path, so only letters, digits, '_', '.' and
    // '-' pass.
    if (name.empty() || name.size() > 15)
    {
        return false;
    }
    for (char c : name)
    {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
                        c == '.' || c == '-';
        if (!ok)
        {
            return false;
        }
    }
    return true;
}

std::vector<std::string> LightCurtainCANConnection::restartCommand(const std::string& interfaceName)
{
    // The arguments go to the runner without a shell, so the name reaches the script as one
    // argument.
    return {"/usr/bin/sudo", "/etc/init.d/mx-caninit", "restart", interfaceName};
}

std::vector<std::string> LightCurtainCANConnection::checkCommand(const std::string& interfaceName)
{
    return {"/bin/ip", "-details", "link", "show", interfaceName};
}

void LightCurtainCANConnection::stopReadThread()
{
    // Also called from an interrupted supervision: the join must complete.
    boost::this_thread::disable_interruption noInterruption;
    // Once this returns, the read thread no longer touches the socket or the assembler.
    if (m_readThread.joinable())
    {
        CAN_LOG(DEBUG) << " Interrupting old read thread";
        m_readThread.interrupt();
        m_readThread.join();
        CAN_LOG(DEBUG) << " Old read thread interrupted";
    }
    m_readThreadRunning = false;
}

bool LightCurtainCANConnection::connectToLC(std::string portName)
{
    // Held for the whole connect, restart and pauses included, so a stop or another connect waits
    // until this one finishes.
    std::lock_guard<std::mutex> lock(m_connectMutex);
    const std::string interfaceName = "can" + portName;
    if (!validInterfaceName(interfaceName))
    {
        CAN_LOG(ERROR) << " Refused CAN interface name " << interfaceName
                       << ": 1 to 15 letters, digits, '_', '.' or '-' allowed";
        return false;
    }
    // m_portName starts as "-1" and m_socketOpen as false, so the first call always goes on to
    // connect.
    if (portName == m_portName && m_socketOpen)
    {
        CAN_LOG(DEBUG) << " Socket connection already open";
        return true;
    }
    // The old read thread is joined before its socket closes, so it never reads from a closed
    // socket.
    stopReadThread();
    if (m_socketOpen)
    {
        CAN_LOG(DEBUG) << " Closing old socket connection";
        m_platform.m_socket->close();
        m_socketOpen = false;
    }
    // Drops any half-collected message from the old connection.
    m_assembler.clear();

    CAN_LOG(DEBUG) << " Restarting CAN interface " << interfaceName;
    // A restart that cannot run, times out or exits non-zero ends the connect, with the old
    // connection already closed.
    if (m_platform.m_runner->run(restartCommand(interfaceName), std::string()) != 0)
    {
        CAN_LOG(ERROR) << " Failed to restart CAN interface " << interfaceName << " by using /etc/init.d/mx-caninit";
        return false;
    }
    // Example: check directory "/tmp" and port "0" give "/tmp/check_lc_can0_iface.txt".
    const std::string checkFile = m_platform.m_checkDirectory + "/check_lc_" + interfaceName + "_iface.txt";
    // Both pauses last m_checkPauseMs and are Boost sleeps, which are interruption points on an
    // interruptible thread.
    boost::this_thread::sleep_for(boost::chrono::milliseconds(m_platform.m_checkPauseMs));
    const int checked = m_platform.m_runner->run(checkCommand(interfaceName), checkFile);
    boost::this_thread::sleep_for(boost::chrono::milliseconds(m_platform.m_checkPauseMs));
    if (checked != 0)
    {
        CAN_LOG(DEBUG) << " Can't check if interface " << interfaceName << " is up and running";
        return false;
    }
    {
        std::ifstream in(checkFile);
        std::string line;
        // Any line containing "DOWN" fails the connect; the check file is removed only further
        // down, on success.
        while (std::getline(in, line))
        {
            if (line.find("DOWN") != std::string::npos)
            {
                CAN_LOG(DEBUG) << " Interface " << interfaceName << " is down";
                return false;
            }
        }
    }
    std::remove(checkFile.c_str());
    CAN_LOG(DEBUG) << " Interface " << interfaceName << " is up and running";

    std::string what;
    if (!m_platform.m_socket->open(interfaceName, what))
    {
        // The socket names its failed step as a prefix: only "socket" is logged as a failure to
        // create, and every other prefix as a bind failure.
        if (what.compare(0, 6, "socket") == 0)
        {
            CAN_LOG(DEBUG) << " Failed to create socket for CAN interface";
        }
        else
        {
            CAN_LOG(DEBUG) << "Failed to bind socket for CAN interface";
        }
        return false;
    }
    CAN_LOG(DEBUG) << " Socket to interface " << interfaceName << " is up and running";
    // Deliveries start before the read thread, so the first complete message has a running queue
    // to go to.
    m_deliveries.start();
    // The flags are set before the thread starts, so reader sees m_socketOpen as true from its
    // first call.
    m_readThreadRunning = true;
    m_portName = portName;
    m_socketOpen = true;
    m_readThread = boost::thread([this] { read_thread(); });
    return true;
}

// Empty: connecting happens in connectToLC.
void LightCurtainCANConnection::start() {}

void LightCurtainCANConnection::stop()
{
    try
    {
        std::lock_guard<std::mutex> lock(m_connectMutex);
        // Same order as a reconnect: join the reader, close the socket and clear the partial
        // message, then stop deliveries.
        stopReadThread();
        if (m_socketOpen)
        {
            CAN_LOG(DEBUG) << " Closing old socket connection";
            m_platform.m_socket->close();
            m_socketOpen = false;
        }
        m_assembler.clear();
        m_deliveries.stop();
    }
    catch (const std::exception& e)
    {
        CAN_LOG(ERROR) << " Unexpected exception caught in CAN stop: " << e.what();
    }
}

// Example: 20 bytes go out as frames of 8, 8 and 4 bytes under m_sendCanId, with a 1 ms pause
// after each frame. Empty data sends nothing and returns true. A multiple of 8 bytes is sent with
// no shorter closing frame.
bool LightCurtainCANConnection::writeData(const std::string& data)
{
    // Checked once; if a frame fails to write, the rest is not sent and false is returned.
    if (!m_socketOpen)
    {
        return false;
    }
    std::size_t offset = 0;
    while (offset < data.size())
    {
        CanFrame frame;
        frame.m_id = m_sendCanId;
        frame.m_length = static_cast<uint8_t>(std::min<std::size_t>(8, data.size() - offset));
        for (uint8_t i = 0; i < frame.m_length; ++i)
        {
            frame.m_data[i] = static_cast<uint8_t>(data[offset + i]);
        }
        if (!m_platform.m_socket->writeFrame(frame))
        {
            CAN_LOG(DEBUG) << " Failed to write CAN frame";
            return false;
        }
        offset += frame.m_length;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::string LightCurtainCANConnection::getPortName()
{
    // Locked, so the caller never reads m_portName while connectToLC assigns it.
    std::lock_guard<std::mutex> lock(m_connectMutex);
    return m_portName;
}

bool LightCurtainCANConnection::isOpen()
{
    return m_socketOpen;
}

void LightCurtainCANConnection::setReportDataFunction(const LightCurtainReportDataFunction& function)
{
    // Not guarded by a lock. reader copies the function for each complete message, so a change
    // applies from the next message on.
    m_reportDataFunction = function;
}

void LightCurtainCANConnection::read_thread()
{
    CAN_LOG(DEBUG) << " CAN read thread started";
    try
    {
        while (true)
        {
            // The only interruption check per loop; readFrame's poll is not one, so a stop can
            // wait up to one read timeout.
            boost::this_thread::interruption_point();
            int result = -1;
            try
            {
                // An interruption is rethrown to the outer catch, which ends the thread; any other
                // exception is logged and the loop goes on.
                result = reader();
            }
            catch (const boost::thread_interrupted&)
            {
                throw;
            }
            catch (const std::exception& e)
            {
                CAN_LOG(ERROR) << " Unexpected exception caught in CAN read thread: " << e.what();
            }
            catch (...)
            {
                CAN_LOG(ERROR) << " Unexpected exception caught in CAN read thread";
            }
            // A timeout, a failed read or an error frame gives a negative result and a 5 ms pause,
            // which keeps a failing socket from spinning the thread.
            if (result < 0)
            {
                boost::this_thread::sleep_for(boost::chrono::milliseconds(5));
            }
        }
    }
    catch (const boost::thread_interrupted&)
    {
        CAN_LOG(DEBUG) << " CAN read thread interrupted";
    }
    m_readThreadRunning = false;
}

int LightCurtainCANConnection::reader()
{
    if (!m_socketOpen)
    {
        return -1;
    }
    CanFrame frame;
    // A timeout (0) and a failure (-1) both become -1 here; only the failure is logged.
    const int read = m_platform.m_socket->readFrame(frame, m_platform.m_readTimeoutMs);
    if (read == 0)
    {
        return -1;
    }
    if (read < 0)
    {
        CAN_LOG(DEBUG) << " Failed to read CAN message";
        return -1;
    }
    std::vector<uint8_t> message;
    // Ignored and Collected fall to the default and return 16, as a complete message does.
    switch (m_assembler.add(frame, message))
    {
    case CanMessageAssembler::ErrorFrame:
        SCO_LOG("Lightcurtain", DEBUG) << "(" << m_config.m_lcId << ")" << "CAN Error Frame! Error: "
                                       << (frame.m_id & CanFrame::IdMask);
        return -1;
    case CanMessageAssembler::Dropped:
        CAN_LOG(WARNING) << " CAN message longer than " << CanMessageAssembler::MaxMessageBytes
                         << " bytes dropped";
        // A dropped message is logged but still counts as a read, so no pause follows.
        return 16;
    case CanMessageAssembler::Complete:
    {
        // The function and the message are copied into the task, so delivery runs on the queue's
        // thread while reading goes on; a function set later does not change messages already
        // posted.
        LightCurtainReportDataFunction report = m_reportDataFunction;
        m_deliveries.post([report, message]() {
            if (report)
            {
                report(message, static_cast<uint32_t>(message.size()));
            }
        });
        break;
    }
    default:
        break;
    }
    return 16;
}

} // namespace sco
} // namespace zarn
