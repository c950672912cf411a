/*
 * Keeps a TCP connection to the attendant server and exchanges delimited XML messages over it. All
 * socket and timer work runs on one boost::asio I/O thread, started by start and ended by stop.
 * The connect cycle resolves the current port, steps through the configured port range and retries
 * on a reconnect timer. Once connected, it raises the connect slots, arms the alive timer and
 * reads frame after frame. Incoming ack and nak frames are matched against the ids of sent
 * transmissions; other frames go to the receiver and are answered with ack or nak. Outgoing
 * messages wait in a buffer with one in flight at a time, resent under new ids until acknowledged
 * or out of tries. m_generation is bumped on each connect attempt and close, and handlers of an
 * earlier connection see a stale generation and do nothing.
 */
#include "LibAttendInterface/Source/AttendIoController.h"

#include <algorithm>
#include <climits>
#include <sstream>

#include <boost/asio/read_until.hpp>

#include "LibLogger/Source/Logger.h"
#include "LibUtilities/Source/Network/ByteFeed.h"
#include "LibUtilities/Source/Network/IoThreadCall.h"
#include "LibUtilities/Source/Network/TcpClientSupport.h"

namespace zarn {
namespace sco {
namespace attend {

namespace {

const char* const kComponent = "IoController";

// Port 0 cannot be connected to, so a start port of 0 begins the range at 1; any other start port
// is used as is.
uint16_t firstPort(uint16_t startPort)
{
    return startPort == 0 ? 1 : startPort;
}

} // namespace

AttendIoController::Receiver::Receiver()
{
    SCO_LOG("AttendIoController::Receiver", DEBUG) << "Constructor";
}

AttendIoController::Receiver::~Receiver()
{
    try
    {
        SCO_LOG("AttendIoController::Receiver", DEBUG) << "Destructor";
    }
    catch (...)
    {
    }
}

// The input buffer's maximum is one frame of kMaxFrameSize plus the delimiter; a longer frame
// makes async_read_until fail with not_found, which input treats as fatal. m_work keeps run() on
// the I/O thread from returning while no handler is pending. Write failures of m_writes come back
// through writeFailed.
AttendIoController::AttendIoController(const Periods& periods)
    : m_periods(periods)
    , m_address("localhost")
    , m_startPort(0)
    , m_currentPort(0)
    , m_nbrOfPorts(0)
    , m_socket(m_ioService)
    , m_inputBuffer(std::make_shared<boost::asio::streambuf>(kMaxFrameSize + pos::XmlMessage::delimiter().size()))
    , m_sendTimer(m_ioService)
    , m_connectTimer(m_ioService)
    , m_aliveTimer(m_ioService)
    , m_work(new boost::asio::io_service::work(m_ioService))
    , m_messageId(0)
    , m_connected(false)
    , m_stop(false)
    , m_started(false)
    , m_receiver(nullptr)
    , m_ackReceived(false)
    , m_hasSentMessage(false)
    , m_resendCnt(0)
    , m_inFlightQueued(false)
    , m_generation(0)
    , m_writes(m_ioService, m_socket, periods.writeTimeoutMs,
               [this](const boost::system::error_code& e) { writeFailed(e); })
    , m_blockFlag(false)
    , m_feed(nullptr)
    , m_failureLog(std::chrono::milliseconds(periods.failureLogMs))
{
}

// Stopping first leaves no handler pending, and the slot lists are then emptied under their mutex.
// Exceptions are caught because none may leave a destructor.
AttendIoController::~AttendIoController()
{
    try
    {
        SCO_LOG("AttendIoController", DEBUG) << "Destructor";
        // No handler may run on a destroyed controller.
        if (m_started)
        {
            stop();
        }
        std::lock_guard<std::mutex> lock(m_slotsMutex);
        m_connectSlots.clear();
        m_aliveSlots.clear();
    }
    catch (...)
    {
    }
}

// The range runs from firstPort(startPort) to startPort + nbrOfPorts, capped at 65535 and computed
// in wider types so nothing wraps. Example: start 5000 with 3 ports gives 5000..5003, so 5002
// becomes 5003 and 5003 becomes 5000. With 0 ports, last equals first and every call gives 5000. A
// current port outside the range, such as the initial 0, also goes back to first.
uint16_t AttendIoController::nextPort(uint16_t current, uint16_t startPort, uint32_t nbrOfPorts)
{
    const uint32_t first = firstPort(startPort);
    const uint32_t last =
        std::max<uint32_t>(first, static_cast<uint32_t>(std::min<uint64_t>(uint64_t(startPort) + nbrOfPorts, 65535)));
    const uint32_t next = uint32_t(current) + 1;
    return static_cast<uint16_t>(next > last || next < first ? first : next);
}

// All settings are stored even when receiver is null, and then false is returned. Only the send
// buffer is emptied here; restartHandler resets the rest of the send state before calling this.
bool AttendIoController::init(unsigned short startPort, unsigned int nbrOfPorts, Receiver* receiver,
                              const std::string& address)
{
    m_startPort = startPort;
    m_currentPort = firstPort(startPort);
    m_nbrOfPorts = nbrOfPorts;
    m_receiver = receiver;
    m_address = address;
    if (receiver == nullptr)
    {
        SCO_LOG(kComponent, ERROR) << "Interfaces not correctly initialized";
        return false;
    }
    std::lock_guard<std::mutex> lock(m_sendBufferMutex);
    m_sendBuffer.clear();
    m_inFlightQueued = false;
    return true;
}

// Always returns true. When stopping, nothing is done; otherwise the restart is posted, with its
// arguments copied, to the I/O thread, so it runs after the handlers already queued.
bool AttendIoController::restart(unsigned short startPort, unsigned int nbrOfPorts, Receiver* receiver,
                                 const std::string& address)
{
    if (m_stop)
    {
        return true;
    }
    m_ioService.post([this, startPort, nbrOfPorts, receiver, address] {
        restartHandler(startPort, nbrOfPorts, receiver, address);
    });
    return true;
}

// Starts only once: a second call, or one after stop, does nothing. The first connect attempt is
// posted, so it runs on the new thread.
void AttendIoController::start()
{
    if (m_stop || m_started)
    {
        return;
    }
    SCO_LOG(kComponent, TRACE) << "Starting IO";
    m_started = true;
    m_ioThread = boost::thread(&AttendIoController::ioThread, this);
    m_ioService.post([this] { connectStart(); });
    SCO_LOG(kComponent, TRACE) << "IO started";
}

void AttendIoController::stop()
{
    SCO_LOG(kComponent, TRACE) << "Stopping IO";
    // Set first so that every handler still running returns early and no reconnect is armed.
    m_stop = true;
    try
    {
        const auto closeAll = [this] {
            cancel(m_sendTimer);
            cancel(m_connectTimer);
            cancel(m_aliveTimer);
            m_writes.clear();
            shutdownSocket();
            m_connected = false;
        };
        if (m_started)
        {
            // Sockets and timers belong to the I/O thread; when a handler holds
            // it, shutting the socket down releases it.
            if (!IoThreadCall::runAndWait(m_ioService, closeAll, std::chrono::milliseconds(5000)))
            {
                // The I/O thread did not run closeAll within the 5 seconds, so the socket is
                // released from this thread instead.
                TcpClientSupport::releaseSocket(m_socket);
            }
        }
        else
        {
            closeAll();
        }
        m_ioService.stop();
        SCO_LOG(kComponent, TRACE) << "Stopping IO: ioService.stop() finished";
        m_work.reset();
        SCO_LOG(kComponent, TRACE) << "Stopping IO: work-reset() finished";
        m_ioThread.interrupt();
        SCO_LOG(kComponent, TRACE) << "Stopping IO: ioThread.interrupt() finished";
        // stop may run on the I/O thread itself, and a thread cannot join itself, so the join is
        // skipped then.
        if (m_ioThread.joinable() && m_ioThread.get_id() != boost::this_thread::get_id())
        {
            m_ioThread.join();
        }
        SCO_LOG(kComponent, TRACE) << "Stopping IO: m_ioThread.join() finished";
    }
    catch (const std::exception& e)
    {
        SCO_LOG(kComponent, ERROR) << "Unexpected exception caught in AttendIoController destructor " << e.what();
    }
    // Reached after an exception too, so the object reads as stopped either way.
    m_started = false;
    m_connected = false;
    SCO_LOG(kComponent, TRACE) << "IO stopped";
}

// Checked on the caller's thread, so a message sent while the link is down is dropped, not queued.
// enqueue checks again on the I/O thread because the link can drop meanwhile. The copy lets the
// caller's message go out of scope before the posted call runs.
void AttendIoController::send(pos::XmlMessage& message)
{
    if (m_stop)
    {
        SCO_LOG(kComponent, DEBUG) << "Message: " << message.getType() << " canceled since request to stop";
        return;
    }
    if (!m_connected)
    {
        SCO_LOG(kComponent, DEBUG) << "Message: " << message.getType()
                                   << " canceled since not connected to Attend Server";
        return;
    }
    SCO_LOG(kComponent, DEBUG) << "Message: " << message.getType() << "added to send buffer";
    const pos::XmlMessage copy(message);
    m_ioService.post([this, copy] { enqueue(copy); });
}

// Slots may be added from any thread. raise calls a copy of the list, so a slot can add another
// without blocking on this mutex.
void AttendIoController::doOnConnect(const Slot& slot)
{
    std::lock_guard<std::mutex> lock(m_slotsMutex);
    m_connectSlots.push_back(slot);
}

void AttendIoController::doOnAliveTimeout(const Slot& slot)
{
    std::lock_guard<std::mutex> lock(m_slotsMutex);
    m_aliveSlots.push_back(slot);
}

bool AttendIoController::getConnectionStatus() const
{
    return m_connected;
}

bool AttendIoController::getBlockFlag() const
{
    return m_blockFlag;
}

void AttendIoController::setBlockFlag(bool block)
{
    m_blockFlag = block;
}

// run() returns only once the io_service is stopped, since m_work keeps it busy otherwise. An
// exception from a handler is logged and run() is entered again unless the link is stopping.
void AttendIoController::ioThread()
{
    SCO_LOG(kComponent, TRACE) << "IO service thread started";
    for (;;)
    {
        try
        {
            m_ioService.run();
            return;
        }
        catch (const boost::thread_interrupted&)
        {
            SCO_LOG(kComponent, TRACE) << "IoController thread was stopped";
            return;
        }
        catch (const std::exception& e)
        {
            // A failing handler must not end the link.
            SCO_LOG(kComponent, ERROR) << "Unexpected exception caught in IoController thread: " << e.what();
        }
        catch (...)
        {
            SCO_LOG(kComponent, ERROR) << "Unexpected exception caught in IoController thread: unknown exception";
        }
        if (m_stop)
        {
            return;
        }
    }
}

// ---- Connection cycle ----

void AttendIoController::connectStart()
{
    if (m_stop)
    {
        return;
    }
    // The socket stays open from async_connect until a failure or close shuts it, so an open
    // socket marks an attempt under way or a live link.
    if (m_socket.is_open())
    {
        // An attempt is under way (or the link is up): one at a time.
        SCO_LOG(kComponent, TRACE) << "Connect already in progress";
        return;
    }
    SCO_LOG(kComponent, TRACE) << "Async connect start called, resolving " << m_address << " : " << m_currentPort;
    const uint16_t port = m_currentPort;
    boost::system::error_code error;
    const boost::asio::ip::tcp::resolver::iterator endpoints =
        TcpClientSupport::resolve(m_ioService, m_address, port, error);
    // Resolution failures are logged only when m_failureLog.connectFailed() returns true; the
    // retry is armed either way.
    if (error && m_failureLog.connectFailed())
    {
        SCO_LOG(kComponent, ERROR) << "Couldn't find a Attend Server with address " << m_address << ":" << port
                                   << " (" << error.message() << ")";
    }
    // The port advances on every attempt, whatever its result, so the next attempt, including the
    // one after a lost connection, tries the following port of the range.
    m_currentPort = nextPort(m_currentPort, m_startPort, m_nbrOfPorts);
    if (error || endpoints == boost::asio::ip::tcp::resolver::iterator())
    {
        shutdownSocket();
        arm(m_connectTimer, m_periods.reconnectMs, [this](const boost::system::error_code& e) { connectTimeout(e); });
        return;
    }
    // Each attempt gets a new generation; connectComplete ignores a completion for an older
    // attempt or one arriving after close.
    const uint64_t generation = ++m_generation;
    m_socket.async_connect(*endpoints, [this, generation](const boost::system::error_code& e) {
        connectComplete(generation, e);
    });
}

void AttendIoController::connectComplete(uint64_t generation, const boost::system::error_code& error)
{
    SCO_LOG(kComponent, TRACE) << "Async connect complete called";
    if (error == boost::asio::error::operation_aborted || generation != m_generation || m_stop)
    {
        SCO_LOG(kComponent, INFO) << "Connect aborted";
        return;
    }
    if (error)
    {
        if (m_failureLog.connectFailed())
        {
            SCO_LOG(kComponent, ERROR) << "Error in connect to attend server " << m_address << ": " << error.message();
        }
        shutdownSocket();
        arm(m_connectTimer, m_periods.reconnectMs, [this](const boost::system::error_code& e) { connectTimeout(e); });
        return;
    }
    SCO_LOG(kComponent, TRACE) << "Async connect succeeded";
    connected(generation);
}

void AttendIoController::connected(uint64_t generation)
{
    // A fresh buffer for each connection, so bytes left by the old connection are never read as
    // part of a new frame. A read still pending on the old connection keeps its own buffer through
    // the pointer its handler captured.
    m_inputBuffer = std::make_shared<boost::asio::streambuf>(kMaxFrameSize + pos::XmlMessage::delimiter().size());
    m_failureLog.connected();
    m_connected = true;
    // Slots learn of the connection before the first read is started.
    raise(m_connectSlots, true);
    arm(m_aliveTimer, m_periods.aliveMs, [this](const boost::system::error_code& e) { aliveTimeout(e); });
    read(generation);
}

void AttendIoController::connectTimeout(const boost::system::error_code& error)
{
    if (error == boost::asio::error::operation_aborted)
    {
        SCO_LOG(kComponent, TRACE) << "Connect Timer canceled, OK";
        return;
    }
    if (error)
    {
        // Keep trying: a timer error must not end the reconnection.
        SCO_LOG(kComponent, ERROR) << "ConnectTimer error " << error.message();
        if (!m_stop)
        {
            arm(m_connectTimer, m_periods.reconnectMs,
                [this](const boost::system::error_code& e) { connectTimeout(e); });
        }
        return;
    }
    SCO_LOG(kComponent, TRACE) << "Reconnecting to attend server";
    if (!m_stop)
    {
        connectStart();
    }
}

// ---- Input ----

void AttendIoController::read(uint64_t generation)
{
    if (m_stop)
    {
        return;
    }
    SCO_LOG(kComponent, TRACE) << "Async read handler called";
    std::shared_ptr<boost::asio::streambuf> buffer = m_inputBuffer;
    const auto handler = [this, generation, buffer](const boost::system::error_code& e, std::size_t count) {
        input(generation, e, count);
    };
    // While readFrom runs, frames come from the feed instead of the socket, through the same
    // handler.
    if (m_feed != nullptr)
    {
        m_feed->readUntil(*buffer, pos::XmlMessage::delimiter(), handler);
        return;
    }
    boost::asio::async_read_until(m_socket, *buffer, pos::XmlMessage::delimiter(), handler);
}

// Treats the feed as a new connection: a new generation, a fresh buffer, the connect slots raised
// and the alive timer armed. It then reads through the feed until feed.run() returns; m_feed is
// set only for that call.
void AttendIoController::readFrom(ByteFeed& feed)
{
    m_feed = &feed;
    connected(++m_generation);
    feed.run();
    m_feed = nullptr;
}

void AttendIoController::input(uint64_t generation, const boost::system::error_code& error, std::size_t count)
{
    if (generation != m_generation || error == boost::asio::error::operation_aborted || (error && m_stop))
    {
        // The read of a connection closed since, by the link itself: no error.
        if (error)
        {
            SCO_LOG(kComponent, DEBUG) << "Error in input: " << error.message();
        }
        return;
    }
    // not_found means the buffer reached its maximum without a delimiter. The connection is
    // closed, which drops its queued messages and arms the reconnect.
    if (error == boost::asio::error::not_found)
    {
        SCO_LOG(kComponent, ERROR) << "Error in input: frame longer than " << kMaxFrameSize << " bytes, "
                                   << m_inputBuffer->size() << " bytes without delimiter";
        close();
        return;
    }
    if (error)
    {
        if (m_failureLog.lost())
        {
            SCO_LOG(kComponent, ERROR) << "Error in input: " << error.message();
        }
        // Only a live connection is closed here; when m_connected is already false, an earlier
        // close has already armed the reconnect.
        if (m_connected)
        {
            close();
        }
        return;
    }
    if (count == 0)
    {
        SCO_LOG(kComponent, ERROR) << "Zero sized message, ignore and wait for a new";
        read(generation);
        return;
    }
    SCO_LOG(kComponent, TRACE) << "Async input handler called, mess_size= " << count
                               << " buff_size= " << m_inputBuffer->size();
    // count, as async_read_until reports it, runs through the delimiter.
    const std::string frame = TcpClientSupport::takeFrame(*m_inputBuffer, count);
    SCO_LOG(kComponent, DEBUG) << "Message size: " << frame.size();
    handleFrame(generation, frame);
}

// A frame that does not parse as an XML message closes the connection. A parsed frame first counts
// as proof that the server answers. Then its type decides: ack and nak are matched against the
// sent ids, and anything else goes to the receiver and is answered. Reading continues only while
// this frame's connection is still the current one.
void AttendIoController::handleFrame(uint64_t generation, const std::string& frame)
{
    std::unique_ptr<pos::XmlMessage> message;
    try
    {
        std::istringstream stream(frame);
        message.reset(new pos::XmlMessage(stream));
    }
    catch (const std::exception& e)
    {
        SCO_LOG(kComponent, ERROR) << "Exception constructing input " << e.what();
        close();
        return;
    }
    catch (...)
    {
        SCO_LOG(kComponent, ERROR) << "Exception constructing input unknown exception";
        close();
        return;
    }
    proven();
    const std::string type = message->getType();
    const int id = message->getId();
    if (type == "ack")
    {
        SCO_LOG(kComponent, TRACE) << "Got ack response, id=" << id;
        // A matching ack cancels the send timer. Its handler then sees operation_aborted with
        // m_ackReceived set and settles the message.
        if (findId(id))
        {
            m_ackReceived = true;
            cancel(m_sendTimer);
        }
        else
        {
            SCO_LOG(kComponent, TRACE) << "Ack response, id=" << id << " did not match any sent id";
        }
    }
    else if (type == "nak")
    {
        // A nak is only logged: the message stays in flight and is resent when its period runs
        // out.
        if (findId(id))
        {
            SCO_LOG(kComponent, ERROR) << "Got nak response, id=" << id;
        }
        else
        {
            SCO_LOG(kComponent, TRACE) << "Nak response, id=" << id << " did not match any sent id";
        }
    }
    else
    {
        SCO_LOG(kComponent, TRACE) << "Parse message " << type;
        // Stays 1, and so is answered with nak, when there is no receiver or the receiver throws;
        // only a result of 0 is acked.
        int result = 1;
        try
        {
            result = m_receiver != nullptr ? (*m_receiver)(*message) : 1;
        }
        catch (const std::exception& e)
        {
            SCO_LOG(kComponent, ERROR) << "Exception handling input " << e.what();
        }
        pos::XmlMessage reply;
        reply.setType(result == 0 ? "ack" : "nak");
        reply.setId(id);
        SCO_LOG(kComponent, TRACE) << "Sending response " << reply.getType() << " to message " << type
                                   << " id=" << id;
        // The reply is written at once, not through the send buffer, so it is never resent and
        // waits for no ack.
        write(generation, reply);
    }
    // A close during the handling bumps the generation and clears m_connected, which ends this
    // connection's read loop here.
    if (generation == m_generation && m_connected)
    {
        read(generation);
    }
}

// ---- Sending ----

void AttendIoController::enqueue(const pos::XmlMessage& message)
{
    if (m_stop)
    {
        return;
    }
    if (!m_connected)
    {
        // The link went down after send looked.
        SCO_LOG(kComponent, DEBUG) << "Message: " << message.getType()
                                   << " canceled since not connected to Attend Server";
        return;
    }
    std::size_t size = 0;
    {
        std::lock_guard<std::mutex> lock(m_sendBufferMutex);
        m_sendBuffer.push_back(message);
        size = m_sendBuffer.size();
    }
    // A size of 1 means the buffer was empty, so the handler runs directly with no error and sends
    // the message unless an older transmission is still unsettled. Otherwise the message waits
    // behind the one in flight.
    if (size == 1)
    {
        sendMessageHandler(boost::system::error_code());
    }
}

// Runs when the send period ends, when the send timer is cancelled or re-armed
// (operation_aborted), and directly from enqueue. It settles an acknowledged message or resends an
// unanswered one under a new id. After m_messageResendTimes expiries it drops the message and the
// connection: with m_messageResendTimes at 3, a message is written 3 times and the third expiry
// closes the link.
void AttendIoController::sendMessageHandler(const boost::system::error_code& error)
{
    if (error == boost::asio::error::operation_aborted)
    {
        SCO_LOG(kComponent, DEBUG) << "sendHandler (AckRecieved)";
        if (m_hasSentMessage && m_ackReceived)
        {
            acknowledged();
        }
        // An aborted wait without an ack leaves any message in flight unsettled; sendNext then
        // sends only when nothing is in flight.
        sendNext();
        return;
    }
    if (error)
    {
        SCO_LOG(kComponent, ERROR) << "Message send timer error (" << error.message() << ")";
        // A timer error keeps the period running instead of dropping the message.
        if (!m_stop)
        {
            arm(m_sendTimer, m_periods.sendIntervalMs,
                [this](const boost::system::error_code& e) { sendMessageHandler(e); });
        }
        return;
    }
    if (m_hasSentMessage)
    {
        if (m_ackReceived)
        {
            // The ack came in just as the period ran out.
            acknowledged();
            sendNext();
            return;
        }
        const std::string type = m_messageInFlight.getType();
        SCO_LOG(kComponent, WARNING) << "No ACK received yet or NACK received for Message: " << type;
        if (!m_connected)
        {
            SCO_LOG(kComponent, WARNING) << "Not connected to Attend Server, hence, No more resend tries for Message: "
                                         << type << " throw it.";
            // The close that took the link down has its reconnect under way:
            // closing again would abort it.
            resetSendState();
            return;
        }
        if (!m_inFlightQueued)
        {
            // A close took it out of the buffer and the link is back since.
            resetSendState();
            sendNext();
            return;
        }
        ++m_resendCnt;
        if (m_resendCnt < m_messageResendTimes)
        {
            // Each transmission gets a new id, and the earlier ids stay in m_sentIds, so an ack to
            // any of them still settles the message.
            m_messageInFlight.setId(nextId());
            if (!m_stop)
            {
                postWrite(m_messageInFlight);
                SCO_LOG(kComponent, WARNING) << "Resending Message: " << type;
            }
            sendNext();
            return;
        }
        SCO_LOG(kComponent, WARNING) << "No more resend tries for Message: " << type << " throw it.";
        // dropInFlight closes the link, which also empties the buffer, so messages queued behind
        // this one are dropped too.
        dropInFlight();
        return;
    }
    sendNext();
}

void AttendIoController::acknowledged()
{
    resetSendState();
    SCO_LOG(kComponent, DEBUG) << "Erase acknoledge Message from send Message buffer";
}

void AttendIoController::dropInFlight()
{
    resetSendState();
    SCO_LOG(kComponent, WARNING) << "Close connection and try to connect again....";
    close();
}

// Settles the message in flight: out of the buffer, and the ids of its
// transmissions forgotten, so that a late answer to one of them cannot
// acknowledge the next message.
void AttendIoController::resetSendState()
{
    // The message in flight is the buffer's front until settled, so the pop happens only while it
    // is still queued; after a close emptied the buffer, a pop would take a message queued since.
    if (m_inFlightQueued)
    {
        std::lock_guard<std::mutex> lock(m_sendBufferMutex);
        if (!m_sendBuffer.empty())
        {
            m_sendBuffer.pop_front();
        }
    }
    m_inFlightQueued = false;
    m_hasSentMessage = false;
    m_ackReceived = false;
    m_resendCnt = 0;
    m_sentIds.clear();
}

// The front is copied, not removed. It leaves the buffer only when resetSendState settles it, so a
// close before then drops it with the rest.
void AttendIoController::sendNext()
{
    bool empty = true;
    {
        std::lock_guard<std::mutex> lock(m_sendBufferMutex);
        empty = m_sendBuffer.empty();
    }
    if (empty || m_hasSentMessage || m_stop)
    {
        SCO_LOG(kComponent, DEBUG) << "No messages in send buffer";
        return;
    }
    m_ackReceived = false;
    pos::XmlMessage message;
    {
        std::lock_guard<std::mutex> lock(m_sendBufferMutex);
        message = m_sendBuffer.front();
    }
    SCO_LOG(kComponent, TRACE) << "Send Message: " << message.getType();
    // A fresh id for each transmission; the buffered copy keeps its own.
    message.setId(nextId());
    m_messageInFlight = message;
    m_inFlightQueued = true;
    postWrite(message);
    m_hasSentMessage = true;
}

int AttendIoController::nextId()
{
    // Ids run from 1 to INT_MAX and wrap back to 1, so none is 0 or negative. Every id handed out
    // is also recorded for findId.
    m_messageId = m_messageId == INT_MAX ? 1 : m_messageId + 1;
    m_sentIds.push_back(m_messageId);
    return m_messageId;
}

// A match erases the id, so a second answer with the same id is not counted again.
bool AttendIoController::findId(int id)
{
    const auto found = std::find(m_sentIds.begin(), m_sentIds.end(), id);
    if (found == m_sentIds.end())
    {
        return false;
    }
    SCO_LOG(kComponent, DEBUG) << "Message Id (" << id << ") found, erase it.";
    m_sentIds.erase(found);
    return true;
}

// The generation is taken now. If the connection closes before the posted write runs, write sees a
// newer generation and skips the socket.
void AttendIoController::postWrite(const pos::XmlMessage& message)
{
    const uint64_t generation = m_generation;
    m_ioService.post([this, generation, message] { write(generation, message); });
}

void AttendIoController::write(uint64_t generation, const pos::XmlMessage& message)
{
    if (m_stop)
    {
        return;
    }
    SCO_LOG(kComponent, TRACE) << "Write handler called: Message=" << message.getType() << " id=" << message.getId();
    // Serialized with the message's stream operator and handed to the timed write queue; a failed
    // or overfull write comes back through writeFailed.
    if (generation == m_generation && m_connected)
    {
        try
        {
            std::ostringstream text;
            text << message;
            m_writes.push(text.str());
        }
        catch (const std::exception& e)
        {
            SCO_LOG(kComponent, ERROR) << "Error writing to socket: " << e.what();
        }
    }
    else
    {
        // Posted before the link closed the connection itself.
        SCO_LOG(kComponent, DEBUG) << "Error writing to socket: not connected";
    }
    // Every write restarts the period of the message in flight.
    arm(m_sendTimer, m_periods.sendIntervalMs, [this](const boost::system::error_code& e) { sendMessageHandler(e); });
}

// Any write failure closes the connection, which drops the queued messages and arms the reconnect.
void AttendIoController::writeFailed(const boost::system::error_code& error)
{
    // A server that takes nothing in holds no thread: the link is rebuilt.
    if (error == boost::asio::error::no_buffer_space)
    {
        // It sends more than it reads: its answers must not take the memory.
        SCO_LOG(kComponent, WARNING) << "Closing the connection to the Attend server: more than "
                                     << TimedWriteQueue::kMaxQueuedBytes
                                     << " bytes wait to be sent, the server reads too slowly";
    }
    else if (m_failureLog.lost())
    {
        SCO_LOG(kComponent, ERROR) << "Error writing to socket: " << error.message();
    }
    close();
}

// Logs the server's return only when m_failureLog.worked() returns true.
void AttendIoController::proven()
{
    if (m_failureLog.worked())
    {
        SCO_LOG(kComponent, INFO) << "Connected to attend server " << m_address << " again";
    }
}

// ---- Alive tick, close and restart ----

void AttendIoController::aliveTimeout(const boost::system::error_code& error)
{
    // On each alive period while connected, the link counts as proven, the ids sent so far are
    // forgotten and the alive slots are raised.
    if (error == boost::asio::error::operation_aborted)
    {
        SCO_LOG(kComponent, TRACE) << "Alive Timer canceled, OK";
        return;
    }
    if (error)
    {
        SCO_LOG(kComponent, ERROR) << "Alive Timer error " << error.message();
    }
    else
    {
        SCO_LOG(kComponent, DEBUG) << "Alive Timeout ";
        if (m_connected)
        {
            proven();
        }
        // After this, only transmissions made after the tick can be matched by an ack.
        if (!m_sentIds.empty())
        {
            SCO_LOG(kComponent, DEBUG) << "Clearing Id Vector";
            m_sentIds.clear();
        }
        raise(m_aliveSlots, true);
    }
    // Re-armed only while connected; connected() arms the timer again for the next connection.
    if (!m_stop && m_connected)
    {
        arm(m_aliveTimer, m_periods.aliveMs, [this](const boost::system::error_code& e) { aliveTimeout(e); });
    }
}

// Bumps the generation first, so every pending read, write and connect completion of this
// connection is ignored. When stopping, the close ends after the socket. Otherwise all buffered
// messages are dropped and a reconnect is armed. The send timer is left running: its next expiry
// finds the link down or the message no longer queued, and settles it.
void AttendIoController::close()
{
    SCO_LOG(kComponent, TRACE) << "Close handler called";
    ++m_generation;
    m_connected = false;
    raise(m_connectSlots, false);
    cancel(m_aliveTimer);
    m_writes.clear();
    boost::system::error_code shutdownError;
    boost::system::error_code closeError;
    TcpClientSupport::shutdownSocket(m_socket, shutdownError, closeError);
    // A peer that reset the connection leaves nothing to shut down.
    if (shutdownError && shutdownError != boost::asio::error::not_connected)
    {
        SCO_LOG(kComponent, ERROR) << "Error in shutdown: " << shutdownError.message();
    }
    if (closeError)
    {
        SCO_LOG(kComponent, ERROR) << "Error in close: " << closeError.message();
    }
    if (m_stop)
    {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_sendBufferMutex);
        m_sendBuffer.clear();
    }
    m_inFlightQueued = false;
    arm(m_connectTimer, m_periods.reconnectMs, [this](const boost::system::error_code& e) { connectTimeout(e); });
}

// Order matters here: close runs first so that its reconnect timer exists to be cancelled, and
// resetSendState runs before init, which only empties the buffer.
void AttendIoController::restartHandler(unsigned short startPort, unsigned int nbrOfPorts, Receiver* receiver,
                                        const std::string& address)
{
    if (m_stop)
    {
        return;
    }
    SCO_LOG(kComponent, INFO) << "Restarting interface to Attend server. Address: " << address
                              << " Start port: " << startPort << " Nbr of ports: " << nbrOfPorts;
    close();
    // The new settings connect at once, on this thread; nothing of the old
    // link is sent on the new one.
    cancel(m_connectTimer);
    cancel(m_sendTimer);
    resetSendState();
    init(startPort, nbrOfPorts, receiver, address);
    connectStart();
}

void AttendIoController::shutdownSocket()
{
    TcpClientSupport::shutdownSocket(m_socket);
}

// Each arming bumps the timer's counter. A wait that completes without error after a later arm or
// cancel is handed operation_aborted, so only the latest arming acts. Example: armed as 4, then
// cancelled (counter 5), a success already queued for 4 reaches the handler as operation_aborted.
void AttendIoController::arm(Timer& timer, unsigned int ms, const TimerHandler& handler)
{
    const uint64_t armed = ++timer.armed;
    TcpClientSupport::arm(timer.timer, ms, [&timer, armed, handler](const boost::system::error_code& error) {
        if (!error && armed != timer.armed)
        {
            handler(boost::asio::error::operation_aborted);
            return;
        }
        handler(error);
    });
}

// The counter is bumped too, so a completion queued before the cancel is still reported as aborted
// by arm's wrapper.
void AttendIoController::cancel(Timer& timer)
{
    ++timer.armed;
    boost::system::error_code ignored;
    timer.timer.cancel(ignored);
}

// The list is copied under the mutex and called outside it, so a slot may add slots or take its
// time. An exception from one slot is logged and the remaining slots are still called.
void AttendIoController::raise(std::vector<Slot>& slots, bool value)
{
    std::vector<Slot> copy;
    {
        std::lock_guard<std::mutex> lock(m_slotsMutex);
        copy = slots;
    }
    for (const Slot& slot : copy)
    {
        try
        {
            // Each slot gets its own copy of the value.
            bool argument = value;
            slot(argument);
        }
        catch (const std::exception& e)
        {
            SCO_LOG(kComponent, ERROR) << "Exception in a connection handler: " << e.what();
        }
    }
}

} // namespace attend
} // namespace sco
} // namespace zarn
