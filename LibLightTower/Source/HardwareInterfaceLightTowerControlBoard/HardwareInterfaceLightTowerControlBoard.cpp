/*
 * Drives the light tower over a serial port: each command becomes one byte, sent one at a time
 * from m_sendBuffer and written again until the tower echoes it back. Port, timer and buffer state
 * is changed on m_strand: public methods pass their work to runOnStrand, and every asynchronous
 * write, read and timer completion is bound to the same strand. Generation counters let stale
 * timer and read completions see that they are stale and return, and m_pending counts outstanding
 * handlers so the destructor can wait for them. The expected order is init, start, then buffered
 * or direct sends.
 */
#include "LibLightTower/Source/HardwareInterfaceLightTowerControlBoard/HardwareInterfaceLightTowerControlBoard.h"

#include <future>
#include <thread>

#include <unistd.h>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include "LibLogger/Source/Logger.h"
#include "LibUtilities/Source/IoService.h"
#include "LibUtilities/Source/TerminalDevice.h"

namespace zarn {
namespace sco {

namespace {
// Indexed by command number 0 to 7; any other number maps to 'X', the byte ping also sends.
// setParserCommand matches each byte read back against m_lastSentCommand to acknowledge it.
const unsigned char COMMAND_BYTES[8] = {'E', 'F', 'G', 'H', 'e', 'f', 'g', 'h'};
} // namespace

// Without a given strand a new one is made on the shared I/O service, so this object's handlers
// are still serialised. The port starts closed and nothing is read or sent before init and start.
HardwareInterfaceLightTowerControlBoard::HardwareInterfaceLightTowerControlBoard(
    std::shared_ptr<Strand> strand, std::chrono::milliseconds commandSendInterval,
    std::chrono::milliseconds pingTimeout)
    : m_strand(strand ? strand
                      : std::make_shared<Strand>(IoService::getInstance()->getIoService().get_executor()))
    , m_commandSendInterval(commandSendInterval)
    , m_pingTimeout(pingTimeout)
    , m_serialPort(IoService::getInstance()->getIoService())
    , m_sendTimer(IoService::getInstance()->getIoService())
    , m_readBuffer(m_maxReadSize)
    , m_lastSentCommand(0)
    , m_commandAcknowledged(false)
    , m_hasSentCommand(false)
    , m_resendCnt(0)
    , m_writeInFlight(false)
    , m_timerGeneration(0)
    , m_reading(false)
    , m_readFailed(false)
    , m_readGeneration(0)
    , m_readCancelled(false)
    , m_dataReceived(false)
    , m_portOpen(false)
    , m_stopRequested(false)
    , m_started(false)
{
}

HardwareInterfaceLightTowerControlBoard::~HardwareInterfaceLightTowerControlBoard()
{
    try
    {
        // Every completion that runs after this sees a changed generation or m_stopRequested and
        // returns without touching the port.
        runOnStrand(*m_strand, [this] {
            m_stopRequested = true;
            ++m_timerGeneration;
            ++m_readGeneration;
            m_sendTimer.cancel();
            try
            {
                closePort();
            }
            catch (const std::exception& e)
            {
                SCO_LOG("LightTower", ERROR) << "Unexpected exception caught in LightTowerController destructor "
                                             << e.what();
            }
        });
        // No handler may run on this object once it is gone.
        m_pending.waitForNone();
    }
    catch (...)
    {
    }
}

// Example: command 5 gives 'f'; 8 gives 'X'.
unsigned char HardwareInterfaceLightTowerControlBoard::HWIfCommand2LTControlCommand(int command)
{
    return command >= 0 && command <= 7 ? COMMAND_BYTES[command] : 'X';
}

bool HardwareInterfaceLightTowerControlBoard::init(const std::string& port)
{
    // Set first so that bytes from the very first read already reach setParserCommand.
    m_parser.setReportFunction([this](LightTowerParser::CommandType command) { setParserCommand(command); });
    // A refused path still lets init succeed: the port stays closed, m_portOpen stays false and
    // isHardwareStatusOk reports the failure.
    if (!isTerminalDevicePath(port))
    {
        SCO_LOG("LightTower", WARNING) << "Serial port " << port << " refused: not a terminal device";
        return true;
    }
    // The result of serialInit is not passed on; init returns true even when the open fails.
    runOnStrand(*m_strand, [this, &port] { return serialInit(port); });
    return true;
}

bool HardwareInterfaceLightTowerControlBoard::start()
{
    // Does nothing unless init opened the port, yet still returns true; advance then sends
    // whatever was buffered before start.
    runOnStrand(*m_strand, [this] {
        if (m_serialPort.is_open())
        {
            startRead();
            m_started = true;
            advance();
        }
    });
    return true;
}

void HardwareInterfaceLightTowerControlBoard::stop()
{
    // Closing aborts the outstanding read and write, and the bumped generations make their
    // handlers return. m_stopRequested is only ever set, here and in the destructor, so after stop
    // new commands and port changes are refused for good.
    runOnStrand(*m_strand, [this] {
        ++m_timerGeneration;
        m_sendTimer.cancel();
        m_stopRequested = true;
        try
        {
            closePort();
        }
        catch (const std::exception& e)
        {
            SCO_LOG("LightTower", ERROR) << "Unexpected exception caught in HardwareInterfaceLightTowerControlBoard stop "
                                         << e.what();
        }
        m_started = false;
    });
}

void HardwareInterfaceLightTowerControlBoard::setNotifierFunction(const NotifierFunction& notifier)
{
    // Assigned on the strand, where setParserCommand calls it, so it does not race with a button
    // report from the read path.
    runOnStrand(*m_strand, [this, &notifier] { m_notifierFunction = notifier; });
}

bool HardwareInterfaceLightTowerControlBoard::sendCommandBuffered(HWInterfaceCommands command)
{
    const unsigned char byte = HWIfCommand2LTControlCommand(command);
    // The result of addToSendBuffer is dropped: true comes back even when the byte was refused
    // because the queue was full or shutting down.
    runOnStrand(*m_strand, [this, byte] { return addToSendBuffer(byte); });
    return true;
}

void HardwareInterfaceLightTowerControlBoard::closePort()
{
    // A read still pending completes with a generation that no longer matches, so readHandler
    // ignores it; clearing m_readCancelled also keeps that aborted read from being restarted.
    ++m_readGeneration;
    m_reading = false;
    m_readCancelled = false;
    if (m_serialPort.is_open())
    {
        m_serialPort.close();
    }
    m_portOpen = false;
}

bool HardwareInterfaceLightTowerControlBoard::serialInit(const std::string& port)
{
    const bool opened = openPort(port);
    // m_portOpen mirrors the real port state, which also covers a reopen of the same port that was
    // already open.
    m_portOpen = m_serialPort.is_open();
    return opened;
}

bool HardwareInterfaceLightTowerControlBoard::openPort(const std::string& port)
{
    // Cleared on every path, the early return included, so callers set m_started again after
    // opening, as start and setNewSerialPort do.
    m_started = false;
    if (port == m_portName && m_serialPort.is_open())
    {
        SCO_LOG("LightTower", TRACE) << "COM port " << port << " already Open.";
        return true;
    }
    if (m_serialPort.is_open())
    {
        SCO_LOG("LightTower", TRACE) << "Closing old COM port " << m_portName;
        boost::system::error_code ignored;
        // Makes the old port's read completion stale and clears m_reading, so startRead can issue
        // a read on the new port.
        ++m_readGeneration;
        m_reading = false;
        m_serialPort.close(ignored);
    }
    m_portName = port;
    SCO_LOG("LightTower", TRACE) << "Open COM port " << port;
    try
    {
        std::string reason;
        const int fd = openTerminalDevice(port, reason);
        if (fd < 0)
        {
            SCO_LOG("LightTower", ERROR) << "Failed to open COM port " << port << ": " << reason;
            // On failure no port name is kept.
            m_portName.clear();
            return false;
        }
        boost::system::error_code assigned;
        m_serialPort.assign(fd, assigned);
        // The serial port does not own the descriptor yet, so it is closed by hand before the
        // error goes to the catch below.
        if (assigned)
        {
            ::close(fd);
            throw boost::system::system_error(assigned, "assign");
        }
        // 19200 baud, 8 data bits, no parity, one stop bit, no flow control; a throw from any
        // option lands in the catch, which closes the port again.
        m_serialPort.set_option(boost::asio::serial_port_base::baud_rate(19200));
        m_serialPort.set_option(boost::asio::serial_port_base::character_size(8));
        m_serialPort.set_option(
            boost::asio::serial_port_base::flow_control(boost::asio::serial_port_base::flow_control::none));
        m_serialPort.set_option(boost::asio::serial_port_base::parity(boost::asio::serial_port_base::parity::none));
        m_serialPort.set_option(
            boost::asio::serial_port_base::stop_bits(boost::asio::serial_port_base::stop_bits::one));
        m_readFailed = false;
        return true;
    }
    catch (const boost::system::system_error& e)
    {
        SCO_LOG("LightTower", ERROR) << "Failed to open COM port " << port << ": " << e.what();
        boost::system::error_code ignored;
        m_serialPort.close(ignored);
        m_portName.clear();
        return false;
    }
}

// While m_hasSentCommand is set, the front entry is the command in flight; it leaves only when
// acknowledged, dropped after m_maxSends tries, or flushed by sendCommandDirect.
bool HardwareInterfaceLightTowerControlBoard::addToSendBuffer(unsigned char byte)
{
    if (m_stopRequested)
    {
        SCO_LOG("LightTower", DEBUG) << "Command: " << byte << " NOT added to send buffer since we are shutting down";
        return false;
    }
    if (m_sendBuffer.size() > m_maxQueued)
    {
        SCO_LOG("LightTower", DEBUG) << "More than " << m_maxQueued << " commands in send buffer! Throw command!!! ";
        return false;
    }
    m_sendBuffer.push_back(byte);
    // A size of one means nothing was outstanding, so sending starts now; otherwise the
    // acknowledge or timeout path of the current byte calls advance later.
    if (m_sendBuffer.size() == 1)
    {
        advance();
    }
    return true;
}

void HardwareInterfaceLightTowerControlBoard::armSendTimer()
{
    // Each arm takes a new generation, so the handler of any earlier wait, even one already
    // queued, returns without acting.
    const unsigned generation = ++m_timerGeneration;
    m_sendTimer.expires_after(m_commandSendInterval);
    // Counted before the wait is issued and uncounted after its handler, so the destructor's
    // waitForNone covers it.
    m_pending.started();
    m_sendTimer.async_wait(boost::asio::bind_executor(*m_strand, [this, generation](const boost::system::error_code& e) {
        sendCommandHandler(e, generation);
        m_pending.finished();
    }));
}

void HardwareInterfaceLightTowerControlBoard::sendCommandHandler(const boost::system::error_code& error,
                                                                 unsigned generation)
{
    // A wait replaced by a newer one, or cancelled by an echo, stop or direct send.
    if (generation != m_timerGeneration || m_stopRequested)
    {
        return;
    }
    // A timer failure other than cancellation just waits one more interval.
    if (error && error != boost::asio::error::operation_aborted)
    {
        SCO_LOG("LightTower", ERROR) << "Command send timer error (" << error.category().name() << ":"
                                     << error.value() << ")";
        armSendTimer();
        return;
    }
    // The echo came during the wait, so the command is done.
    if (m_hasSentCommand && m_commandAcknowledged)
    {
        acknowledge();
    }
    else if (m_hasSentCommand)
    {
        SCO_LOG("LightTower", WARNING) << "No ACK received yet or NACK received for command: " << m_lastSentCommand;
        // With m_maxSends of 3 the byte is written three times: timeouts one and two resend it,
        // and timeout three drops it.
        if (++m_resendCnt >= m_maxSends)
        {
            SCO_LOG("LightTower", WARNING) << "No more resend tries for command: " << m_lastSentCommand
                                           << ", throw it.";
            if (!m_sendBuffer.empty())
            {
                m_sendBuffer.pop_front();
            }
            m_commandAcknowledged = false;
            m_resendCnt = 0;
            m_hasSentCommand = false;
        }
        else if (m_serialPort.is_open() && m_started)
        {
            SCO_LOG("LightTower", WARNING) << "Resending command: " << m_lastSentCommand;
            writeLast();
            return;
        }
        else
        {
            // With the port closed or not started only the wait repeats, though each such timeout
            // still counts toward m_maxSends.
            armSendTimer();
            return;
        }
    }
    // Reached after an acknowledge, after a drop, or when nothing was outstanding.
    advance();
}

// Ends the outstanding command: flags and resend count are reset and its byte leaves the front of
// the buffer; each caller follows with advance.
void HardwareInterfaceLightTowerControlBoard::acknowledge()
{
    m_commandAcknowledged = false;
    m_hasSentCommand = false;
    m_resendCnt = 0;
    if (!m_sendBuffer.empty())
    {
        m_sendBuffer.pop_front();
    }
}

void HardwareInterfaceLightTowerControlBoard::advance()
{
    // At most one byte is outstanding: nothing is written while a command waits for its echo or a
    // write is still in flight.
    if (!m_started || !m_serialPort.is_open() || m_sendBuffer.empty() || m_hasSentCommand || m_writeInFlight)
    {
        return;
    }
    m_commandAcknowledged = false;
    // Copied out because the asynchronous write reads from m_lastSentCommand, which stays
    // unchanged until writeHandler runs; the buffer entry stays in place for a resend.
    m_lastSentCommand = m_sendBuffer.front();
    m_hasSentCommand = true;
    writeLast();
}

void HardwareInterfaceLightTowerControlBoard::writeLast()
{
    // Stays set until writeHandler runs; it holds back advance and tells setParserCommand to leave
    // an early echo to writeHandler.
    m_writeInFlight = true;
    m_pending.started();
    boost::asio::async_write(m_serialPort, boost::asio::buffer(&m_lastSentCommand, 1),
                             boost::asio::bind_executor(*m_strand, [this](const boost::system::error_code& e,
                                                                          std::size_t) {
                                 writeHandler(e);
                                 m_pending.finished();
                             }));
}

void HardwareInterfaceLightTowerControlBoard::writeHandler(const boost::system::error_code&)
{
    // The write's error is not examined: a byte that did not go out gets no echo, and the timer
    // path resends it.
    m_writeInFlight = false;
    if (m_stopRequested)
    {
        return;
    }
    if (m_hasSentCommand && m_commandAcknowledged)
    {
        // The echo came before this completion.
        ++m_timerGeneration;
        acknowledge();
        advance();
        return;
    }
    if (m_hasSentCommand)
    {
        // Written but not yet echoed: the timer now waits m_commandSendInterval for the echo.
        armSendTimer();
    }
    else
    {
        // Nothing outstanding, for example after sendCommandDirect took the command over, so the
        // next byte is tried.
        advance();
    }
}

void HardwareInterfaceLightTowerControlBoard::startRead()
{
    // Only one read is outstanding at a time.
    if (m_reading || !m_serialPort.is_open())
    {
        return;
    }
    m_reading = true;
    // The generation at issue time lets readHandler recognise the completion of a read on a port
    // that was closed since.
    const unsigned generation = m_readGeneration;
    m_pending.started();
    m_serialPort.async_read_some(
        boost::asio::buffer(m_readBuffer),
        boost::asio::bind_executor(*m_strand, [this, generation](const boost::system::error_code& e, std::size_t n) {
            readHandler(e, n, generation);
            m_pending.finished();
        }));
}

void HardwareInterfaceLightTowerControlBoard::readHandler(const boost::system::error_code& error, std::size_t count,
                                                          unsigned generation)
{
    if (generation != m_readGeneration)
    {
        return; // a read of a port closed since
    }
    m_reading = false;
    // Aborted reads come from a close, a stop or the cancel in sendCommandDirect; only that
    // cancel, flagged in m_readCancelled, restarts reading.
    if (error == boost::asio::error::operation_aborted)
    {
        if (m_readCancelled && !m_stopRequested)
        {
            // Only the write was to go: the cancel took the read with it.
            m_readCancelled = false;
            startRead();
            return;
        }
        SCO_LOG("LightTower", TRACE) << "Aborted, stop reading";
        return;
    }
    if (error)
    {
        // Reading ends, so the next status question reports the failure.
        SCO_LOG("LightTower", ERROR) << "Read from " << m_portName << " failed: " << error.message();
        m_readFailed = true;
        return;
    }
    m_parser.add(m_readBuffer, static_cast<unsigned>(count));
    // Set for any bytes at all, so ping succeeds on a button report or an echo as well as on the
    // answer to its 'X'.
    m_dataReceived = true;
    // Parsing repeats until parse stops returning 0; recognised bytes reach setParserCommand
    // through the report function set in init.
    while (m_parser.parse() == 0)
    {
    }
    if (!m_stopRequested)
    {
        startRead();
    }
}

// Runs on the strand, from the parse loop in readHandler.
void HardwareInterfaceLightTowerControlBoard::setParserCommand(LightTowerParser::CommandType command)
{
    switch (command)
    {
    // 'A' and 'B' are the two hardware buttons; they reach the notifier only if one is set.
    case 'A':
        if (m_notifierFunction)
        {
            m_notifierFunction(LightTowerObserverInterface::HW_BUTTON_1);
        }
        break;
    case 'B':
        if (m_notifierFunction)
        {
            m_notifierFunction(LightTowerObserverInterface::HW_BUTTON_2);
        }
        break;
    case 'E': case 'F': case 'G': case 'H': case 'X': case 'e': case 'f': case 'g': case 'h':
        // Only an echo of the outstanding byte counts; any other echoed command byte is ignored.
        if (m_hasSentCommand && command == m_lastSentCommand)
        {
            m_commandAcknowledged = true;
            // While the write is still in flight only the flag is set, and writeHandler finishes
            // the acknowledge; otherwise the echo wait is cancelled here, with a new generation so
            // its handler returns.
            if (!m_writeInFlight)
            {
                ++m_timerGeneration;
                m_sendTimer.cancel();
                acknowledge();
                advance();
            }
        }
        break;
    default:
        break;
    }
}

bool HardwareInterfaceLightTowerControlBoard::sendCommandDirect(const std::vector<HWInterfaceCommands>& commands)
{
    // Bypasses the echo protocol: the queued bytes, the outstanding one included, and then the new
    // commands go out in one blocking write. A queue of 'E','F' with commands 4 and 5 sends
    // "EFef".
    return runOnStrand(*m_strand, [this, &commands] {
        if (!m_serialPort.is_open())
        {
            return false;
        }
        if (m_writeInFlight)
        {
            // A byte still waiting to be written would reach the wire after
            // these ("green on" after all off). With the one I/O thread here,
            // once the cancel returns it is written already or never will be.
            boost::system::error_code ignored;
            // Cancelling the port aborts the pending read too; m_readCancelled makes readHandler
            // start it again.
            m_readCancelled = m_reading;
            m_serialPort.cancel(ignored);
        }
        std::string bytes(m_sendBuffer.begin(), m_sendBuffer.end());
        for (HWInterfaceCommands command : commands)
        {
            bytes += static_cast<char>(HWIfCommand2LTControlCommand(command));
        }
        // The outstanding command goes out with the rest; its wait ends here.
        m_sendBuffer.clear();
        m_hasSentCommand = false;
        m_commandAcknowledged = false;
        m_resendCnt = 0;
        ++m_timerGeneration;
        m_sendTimer.cancel();
        boost::system::error_code error;
        const std::size_t written = boost::asio::write(m_serialPort, boost::asio::buffer(bytes), error);
        if (written != bytes.size())
        {
            SCO_LOG("LightTower", WARNING) << "Failed to send all bytes in buffer when turning all lights off ("
                                           << written << " / " << bytes.size() << ")";
            // A short or failed write returns false; the flushed queue is not restored.
            return false;
        }
        return true;
    });
}

bool HardwareInterfaceLightTowerControlBoard::setNewSerialPort(const std::string& port)
{
    // Unlike init, a path that is not a terminal device is refused with false.
    if (!isTerminalDevicePath(port))
    {
        return false;
    }
    return runOnStrand(*m_strand, [this, &port] {
        if (m_stopRequested)
        {
            SCO_LOG("LightTower", WARNING) << "Serial port " << port << " refused: the light tower is stopped";
            return false;
        }
        const bool opened = serialInit(port);
        if (!m_serialPort.is_open())
        {
            return false;
        }
        // After a change of port the old read is stale, so a new one starts; on the same open port
        // the running read continues.
        startRead();
        m_started = !m_stopRequested;
        if (m_hasSentCommand && !m_writeInFlight)
        {
            // The outstanding byte may be lost with the old port: send it again.
            m_hasSentCommand = false;
            m_resendCnt = 0;
            ++m_timerGeneration;
        }
        advance();
        // This is the result of serialInit; the port is open at this point.
        return opened;
    });
}

bool HardwareInterfaceLightTowerControlBoard::isHardwareStatusOk(std::string& reason)
{
    // m_portOpen changes only in serialInit and closePort, so an open port that stopped answering
    // passes this check and is left to ping.
    if (!m_portOpen)
    {
        reason = "Not able to open serial port";
        return false;
    }
    // ping blocks this thread for up to m_pingTimeout.
    if (ping())
    {
        return true;
    }
    reason = "Communication failure";
    // reconnect only logs, and only while the port is open; the port is left as it is.
    reconnect();
    return false;
}

bool HardwareInterfaceLightTowerControlBoard::ping()
{
    // Keeps concurrent ping and reconnect calls apart, so one ping's clearing of m_dataReceived
    // cannot cut into another's wait.
    std::lock_guard<std::mutex> lock(m_portMutex);
    const bool open = runOnStrand(*m_strand, [this] {
        if (!m_serialPort.is_open())
        {
            return false;
        }
        SCO_LOG("LightTower", TRACE) << "Ping";
        m_dataReceived = false;
        // The 'X' joins the normal queue and may wait behind other commands; if it is refused
        // (stopping or full), only other incoming data can end the wait early.
        addToSendBuffer('X');
        return true;
    });
    if (!open)
    {
        return false;
    }
    const auto step = std::chrono::milliseconds(10);
    // Polls every 10 ms on the caller's thread, not the strand: a timeout of 100 ms gives at most
    // ten sleeps.
    for (auto waited = std::chrono::milliseconds(0); !m_dataReceived && waited < m_pingTimeout; waited += step)
    {
        std::this_thread::sleep_for(step);
    }
    const bool received = m_dataReceived;
    SCO_LOG("LightTower", TRACE) << "Ping " << (received ? "OK" : "Error");
    return received;
}

void HardwareInterfaceLightTowerControlBoard::reconnect()
{
    std::lock_guard<std::mutex> lock(m_portMutex);
    // Only logs, and only when the port is open; nothing is reopened here.
    runOnStrand(*m_strand, [this] {
        if (m_serialPort.is_open())
        {
            SCO_LOG("LightTower", TRACE) << "Trying to reconnect to LightTowerController";
        }
    });
}

} // namespace sco
} // namespace zarn
