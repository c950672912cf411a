/*
 * Runs the TCP client link to the payment server on its own boost::asio I/O thread. It connects,
 * reconnects on a timer after any failure, and reads frames that end in the XML message delimiter.
 * It answers each incoming message with an ack or nak chosen by the receiver. Sends from other
 * threads go through post, which records each id and its owner (Link, Pos or Test) in
 * m_outstanding under m_idsMutex. When an ack or nak arrives, the owner decides who gets it, and
 * relays still waiting when a connection ends get a synthetic nak. Sockets, timers and the read
 * buffer are touched only on the I/O thread. m_generation is raised for every new or closed
 * connection, so queued handlers from an older one do nothing. init must come before start.
 */
#include "LibPayInterface/Source/PayIoController.h"

#include <sstream>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/read_until.hpp>

#include "LibLogger/Source/Logger.h"
#include "LibPayInterface/Source/PayIoInterface.h"
#include "LibSCOExtMessages/Source/XmlMessage.h"
#include "LibUtilities/Source/Network/ByteFeed.h"
#include "LibUtilities/Source/Network/IoThreadCall.h"
#include "LibUtilities/Source/Network/NetworkText.h"
#include "LibUtilities/Source/Network/TcpClientSupport.h"

namespace zarn {
namespace sco {
namespace pay {

namespace {

const char* const kComponent = "PayIoController";

} // namespace

// The streambuf's maximum size caps a frame at kMaxFrameSize plus the delimiter, so a peer that
// never sends a delimiter makes the read fail with not_found instead of growing the buffer. m_work
// keeps io_service::run from returning while no handler is queued. m_writes reports write errors
// back through writeFailed.
PayIoController::PayIoController(PayIoInterface* payIo, const Periods& periods)
    : m_address("localhost")
    , m_port(0)
    , m_periods(periods)
    , m_socket(m_ioService)
    , m_streamBuf(new boost::asio::streambuf(kMaxFrameSize + pos::XmlMessage::delimiter().size()))
    , m_ackTimer(m_ioService)
    , m_ackArming(0)
    , m_connectTimer(m_ioService)
    , m_aliveTimer(m_ioService)
    , m_work(new boost::asio::io_service::work(m_ioService))
    , m_connected(false)
    , m_messageId(0)
    , m_stopRequested(false)
    , m_receiver(nullptr)
    , m_payIo(payIo)
    , m_blockFlag(false)
    , m_generation(0)
    , m_writes(m_ioService, m_socket, periods.writeTimeoutMs,
               [this](const boost::system::error_code& e) { writeFailed(e); })
    , m_started(false)
    , m_feed(nullptr)
    , m_failureLog(std::chrono::milliseconds(periods.failureLogMs))
{
}

PayIoController::~PayIoController()
{
    try
    {
        // stop is skipped when start never ran, and any exception is swallowed because a
        // destructor must not throw.
        if (m_started)
        {
            stop();
        }
    }
    catch (...)
    {
    }
}

// The settings are stored even when the check fails. m_receiver is later dereferenced without a
// check in connected, handleFrame and close, so the link must not be started after init returned
// false.
bool PayIoController::init(uint16_t port, Receiver* receiver, const std::string& address)
{
    m_port = port;
    m_receiver = receiver;
    m_address = address;
    if (receiver == nullptr)
    {
        SCO_LOG(kComponent, ERROR) << "Interfaces not correctly initialized";
        return false;
    }
    return true;
}

void PayIoController::start()
{
    // Starts only once: stop sets m_stopRequested and nothing clears it, so after a stop the
    // controller cannot be started again.
    if (m_started || m_stopRequested)
    {
        return;
    }
    m_started = true;
    m_ioThread = boost::thread(&PayIoController::ioThread, this);
    // Even the first connect attempt runs on the I/O thread, like all socket work.
    m_ioService.post([this] { connectStart(); });
}

void PayIoController::stop()
{
    SCO_LOG(kComponent, TRACE) << "Stopping IO";
    m_stopRequested = true;
    {
        // A relay waiting for its id gives up now.
        std::lock_guard<std::mutex> lock(m_idsMutex);
    }
    // The empty lock above makes a relay in post either see m_stopRequested when it checks its
    // wait predicate or already be waiting when this notification comes, so no waiter misses the
    // stop.
    m_idsSettled.notify_all();
    try
    {
        if (m_started)
        {
            // Sockets and timers belong to the I/O thread.
            const bool done = IoThreadCall::runAndWait(m_ioService,
                                                       [this] {
                                                           boost::system::error_code ignored;
                                                           cancelAckWait();
                                                           m_connectTimer.cancel(ignored);
                                                           m_aliveTimer.cancel(ignored);
                                                           m_writes.clear();
                                                           shutdownSocket();
                                                           m_connected = false;
                                                       },
                                                       std::chrono::milliseconds(5000));
            if (!done)
            {
                // The I/O thread is held: shutting the socket down releases it.
                TcpClientSupport::releaseSocket(m_socket);
            }
        }
        // Once run returns and the work guard is gone, the I/O thread leaves its loop, since
        // m_stopRequested is set.
        m_ioService.stop();
        SCO_LOG(kComponent, TRACE) << "Stopping IO: ioService.stop() finished";
        m_work.reset();
        SCO_LOG(kComponent, TRACE) << "Stopping IO: work-reset() finished";
        m_ioThread.interrupt();
        SCO_LOG(kComponent, TRACE) << "Stopping IO: ioThread.interrupt() finished";
        // Joining is skipped when stop runs on the I/O thread itself, because that thread cannot
        // join itself.
        if (m_ioThread.joinable() && m_ioThread.get_id() != boost::this_thread::get_id())
        {
            m_ioThread.join();
        }
        SCO_LOG(kComponent, TRACE) << "Stopping IO: m_ioThread.join() finished";
    }
    catch (const std::exception& e)
    {
        SCO_LOG(kComponent, ERROR) << "Unexpected exception caught in PayIoController stop: " << e.what();
    }
    m_started = false;
    m_connected = false;
    SCO_LOG(kComponent, TRACE) << "IO stopped";
}

// Called from other threads: m_connected is an atomic (close calls exchange on it), so it is read
// without m_idsMutex.
bool PayIoController::getConnectionStatus() const
{
    return m_connected;
}

bool PayIoController::getBlockFlag() const
{
    return m_blockFlag;
}

void PayIoController::setBlockFlag(bool block)
{
    m_blockFlag = block;
}

void PayIoController::send(pos::XmlMessage& message)
{
    // The owner is Link, so the message gets a fresh id and its answer is only logged. The result
    // of post is dropped, so the caller is never told when nothing was sent.
    post(message, Owner::Link);
}

bool PayIoController::sendRelayOnly(pos::XmlMessage& message)
{
    // The message keeps the POS's own id, and its ack or nak goes to m_payIo->handleAckFromPAY. A
    // true result means the message was queued, not delivered.
    return post(message, Owner::Pos);
}

bool PayIoController::sendTestRelay(pos::XmlMessage& message)
{
    // The message gets a fresh id and its answer is only logged.
    return post(message, Owner::Test);
}

// Must be called under m_idsMutex. It skips ids that are not positive by restarting the counter at
// zero, and skips ids still in m_outstanding, so a Link or Test id never collides with a pending
// relay. Example: with m_messageId 4 and id 5 outstanding, 5 is skipped and 6 is returned.
int32_t PayIoController::freeId()
{
    int32_t id = ++m_messageId;
    while (id <= 0 || m_outstanding.count(id) != 0)
    {
        if (id <= 0)
        {
            m_messageId = 0;
        }
        id = ++m_messageId;
    }
    return id;
}

bool PayIoController::post(pos::XmlMessage& message, Owner owner)
{
    if (m_stopRequested)
    {
        SCO_LOG(kComponent, TRACE) << "Async send canceled due to request to stop";
        return false;
    }
    std::unique_lock<std::mutex> lock(m_idsMutex);
    // Only Pos messages keep the id they came with, so only they can collide with an id that is
    // still awaiting an answer.
    if (owner == Owner::Pos && m_outstanding.count(message.getId()) != 0)
    {
        // Its answer could not be told from the earlier one's.
        const int32_t id = message.getId();
        SCO_LOG(kComponent, INFO) << "Message: " << message.getType() << " id=" << id
                                  << " waits for the answer to an earlier message with its id";
        // The wait is refused on the I/O thread, because the answer that would free the id can
        // only be handled on that thread. Otherwise the relay waits up to idWaitMs for the answer,
        // a close, or a stop.
        if (m_ioThread.get_id() == boost::this_thread::get_id() ||
            !m_idsSettled.wait_for(lock, std::chrono::milliseconds(m_periods.idWaitMs),
                                   [this, id] { return m_stopRequested || m_outstanding.count(id) == 0; }))
        {
            SCO_LOG(kComponent, WARNING) << "Message: " << message.getType() << " id=" << id
                                         << " not sent, the id still awaits an answer";
            return false;
        }
    }
    // Checked again because a stop may have come during the wait.
    if (m_stopRequested)
    {
        SCO_LOG(kComponent, TRACE) << "Async send canceled due to request to stop";
        return false;
    }
    if (!m_connected)
    {
        SCO_LOG(kComponent, TRACE) << "Async send canceled due to lack of connection";
        return false;
    }
    SCO_LOG(kComponent, TRACE) << "Async send called: " << message.getType();
    if (owner != Owner::Pos)
    {
        message.setId(freeId());
    }
    // The id is registered before the write is queued, so an answer that arrives at once still
    // finds its owner.
    m_outstanding[message.getId()] = owner;
    // If the connection closes or is replaced before the queued handler runs, the generations
    // differ and the write is dropped. close has already cleared this entry and naked it if it was
    // a Pos relay.
    const uint64_t generation = m_generation;
    lock.unlock();
    // The handler runs later on the I/O thread, so it takes its own copy of the caller's message.
    pos::XmlMessage copy(message);
    m_ioService.post([this, generation, copy] {
        if (generation != m_generation)
        {
            SCO_LOG(kComponent, TRACE) << "Write canceled due to lack of connection";
            return;
        }
        // One timer for every send: arming it cancels the wait of an earlier one.
        const uint64_t arming = ++m_ackArming;
        // The ack timer measures from the latest send only, and any ack or nak cancels it,
        // whatever its id.
        TcpClientSupport::arm(m_ackTimer, m_periods.ackTimeoutMs,
                              [this, generation, arming](const boost::system::error_code& e) {
                                  ackTimeout(generation, arming, e);
                              });
        write(copy);
    });
    return true;
}

// Runs on m_ioThread. When a handler throws a std::exception, run is entered again so the link
// keeps working. The thread ends when run returns normally or on a boost thread interruption.
void PayIoController::ioThread()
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
            SCO_LOG(kComponent, TRACE) << "PayIoController thread was stopped";
            return;
        }
        catch (const std::exception& e)
        {
            // A failing handler must not end the link.
            SCO_LOG(kComponent, ERROR) << "Unexpected exception caught in PayIoController thread: " << e.what();
        }
        if (m_stopRequested)
        {
            return;
        }
    }
}

void PayIoController::connectStart()
{
    if (m_stopRequested)
    {
        return;
    }
    SCO_LOG(kComponent, TRACE) << "Async connect start called, resolving " << m_address << " : " << m_port;
    // Resolution runs inside this handler, and only the first resolved endpoint is tried.
    boost::system::error_code error;
    const boost::asio::ip::tcp::resolver::iterator endpoints =
        TcpClientSupport::resolve(m_ioService, m_address, m_port, error);
    if (error || endpoints == boost::asio::ip::tcp::resolver::iterator())
    {
        // m_failureLog decides whether this failure is logged, which keeps repeated connect
        // failures from flooding the log.
        if (m_failureLog.connectFailed())
        {
            SCO_LOG(kComponent, ERROR) << "Couldn't find a Pay Server with address " << m_address << ":" << m_port
                                       << " (" << error.message() << ")";
        }
        shutdownSocket();
        TcpClientSupport::arm(m_connectTimer, m_periods.reconnectMs,
                              [this](const boost::system::error_code& e) { connectTimeout(e); });
        return;
    }
    // Every attempt opens a new generation, so the completion of any earlier attempt is ignored in
    // connectComplete.
    const uint64_t generation = ++m_generation;
    m_socket.async_connect(*endpoints, [this, generation](const boost::system::error_code& e) {
        connectComplete(generation, e);
    });
}

void PayIoController::connectComplete(uint64_t generation, const boost::system::error_code& error)
{
    SCO_LOG(kComponent, TRACE) << "Async connect complete called";
    if (error == boost::asio::error::operation_aborted || generation != m_generation || m_stopRequested)
    {
        SCO_LOG(kComponent, INFO) << "Connect aborted";
        return;
    }
    if (error)
    {
        if (m_failureLog.connectFailed())
        {
            SCO_LOG(kComponent, ERROR) << "Error in connect to pay server " << m_address << ":" << m_port << ": "
                                       << error.message();
        }
        shutdownSocket();
        TcpClientSupport::arm(m_connectTimer, m_periods.reconnectMs,
                              [this](const boost::system::error_code& e) { connectTimeout(e); });
        return;
    }
    SCO_LOG(kComponent, TRACE) << "Async connect succeeded";
    connected(generation);
}

// Serves both a socket connection and readFrom. A fresh streambuf drops bytes left over from the
// previous connection. The table is cleared and m_connected set under one lock, so a post never
// sees a new connection alongside ids from the old one.
void PayIoController::connected(uint64_t generation)
{
    m_streamBuf.reset(new boost::asio::streambuf(kMaxFrameSize + pos::XmlMessage::delimiter().size()));
    m_failureLog.connected();
    {
        std::lock_guard<std::mutex> lock(m_idsMutex);
        m_outstanding.clear();
        m_connected = true;
    }
    m_receiver->notifyConnection(true);
    TcpClientSupport::arm(m_aliveTimer, m_periods.aliveMs, [this](const boost::system::error_code& e) { aliveTimeout(e); });
    read(generation);
}

void PayIoController::connectTimeout(const boost::system::error_code& error)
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
    }
    else
    {
        SCO_LOG(kComponent, TRACE) << "Reconnecting to pay server";
    }
    // The reconnect is skipped once a connection is up or a stop was requested.
    if (!m_stopRequested && !m_connected)
    {
        connectStart();
    }
}

void PayIoController::aliveTimeout(const boost::system::error_code& error)
{
    if (error == boost::asio::error::operation_aborted)
    {
        SCO_LOG(kComponent, TRACE) << "Alive Timer canceled, OK";
        return;
    }
    if (error)
    {
        SCO_LOG(kComponent, ERROR) << "Alive Timer error " << error.message();
        return;
    }
    SCO_LOG(kComponent, DEBUG) << "Alive Timeout ";
    // No data is sent here; the timer only reports a link that works, through proven, and is
    // rearmed every aliveMs until a stop.
    if (m_connected)
    {
        proven();
    }
    if (!m_stopRequested)
    {
        TcpClientSupport::arm(m_aliveTimer, m_periods.aliveMs,
                              [this](const boost::system::error_code& e) { aliveTimeout(e); });
    }
}

void PayIoController::cancelAckWait()
{
    // An expiry already queued cannot be taken back: it finds the arming changed.
    ++m_ackArming;
    boost::system::error_code ignored;
    m_ackTimer.cancel(ignored);
}

void PayIoController::ackTimeout(uint64_t generation, uint64_t arming, const boost::system::error_code& error)
{
    // The arming check catches an expiry that was already queued when cancelAckWait or a newer
    // send rearmed the timer.
    if (error == boost::asio::error::operation_aborted || arming != m_ackArming)
    {
        SCO_LOG(kComponent, TRACE) << "Timer canceled, OK";
        return;
    }
    if (error)
    {
        SCO_LOG(kComponent, ERROR) << "Timer error " << NetworkText::errorCode(error);
        return;
    }
    // The timer belongs to a connection that has since closed or been replaced.
    if (generation != m_generation || !m_connected)
    {
        return;
    }
    if (m_failureLog.lost())
    {
        SCO_LOG(kComponent, ERROR) << "Ack/Nak timeout " << NetworkText::errorCode(error);
    }
    // No answer came within ackTimeoutMs of the latest send. close then naks every relay still
    // waiting.
    close();
}

void PayIoController::read(uint64_t generation)
{
    if (m_stopRequested)
    {
        SCO_LOG(kComponent, TRACE) << "Connect handler canceled due to request to stop";
        return;
    }
    SCO_LOG(kComponent, TRACE) << "Async read handler called";
    const auto handler = [this, generation](const boost::system::error_code& e, std::size_t bytes) {
        input(generation, e, bytes);
    };
    // With a feed installed, bytes come from it instead of the socket, and the same input handler
    // runs.
    if (m_feed != nullptr)
    {
        m_feed->readUntil(*m_streamBuf, pos::XmlMessage::delimiter(), handler);
        return;
    }
    boost::asio::async_read_until(m_socket, *m_streamBuf, pos::XmlMessage::delimiter(), handler);
}

void PayIoController::readFrom(ByteFeed& feed)
{
    m_feed = &feed;
    connected(++m_generation);
    feed.run();
    m_feed = nullptr;
}

void PayIoController::input(uint64_t generation, const boost::system::error_code& error, std::size_t bytes)
{
    // A handler from a closed or replaced connection is ignored.
    if (generation != m_generation)
    {
        return;
    }
    // A read aborted by cancel or shutdown, or one that fails during a stop, needs no reconnect.
    if (error == boost::asio::error::operation_aborted || (error && m_stopRequested))
    {
        // The link closed the connection itself: no error.
        SCO_LOG(kComponent, DEBUG) << "Read aborted";
        return;
    }
    if (error == boost::asio::error::not_found)
    {
        // The buffer filled up without a delimiter.
        SCO_LOG(kComponent, DEBUG) << "Don't have enough space for incoming message, ignoring input. Message size: "
                                   << m_streamBuf->size();
        close();
        return;
    }
    if (error)
    {
        if (m_failureLog.lost())
        {
            SCO_LOG(kComponent, ERROR) << "Error in input: " << NetworkText::errorCode(error);
        }
        close();
        return;
    }
    if (m_stopRequested)
    {
        SCO_LOG(kComponent, TRACE) << "Async input handler quit due to request to stop";
        return;
    }
    SCO_LOG(kComponent, TRACE) << "Async input handler called, mess_size= " << bytes
                               << " buff_size= " << m_streamBuf->size();
    // bytes counts up to and including the delimiter.
    if (bytes > kMaxFrameSize + pos::XmlMessage::delimiter().size())
    {
        m_streamBuf->consume(bytes);
        SCO_LOG(kComponent, DEBUG) << "Don't have enough space for incoming message, ignoring input. Message size: "
                                   << bytes;
        close();
        return;
    }
    SCO_LOG(kComponent, TRACE) << "Streambuf size before sgetn: " << m_streamBuf->size();
    const std::string frame = TcpClientSupport::takeFrame(*m_streamBuf, bytes);
    SCO_LOG(kComponent, TRACE) << "Streambuf size after sgetn: " << m_streamBuf->size();
    SCO_LOG(kComponent, DEBUG) << "Copy data from streamBuf. No of bytes=" << frame.size();
    // A frame that fails to parse ends the connection instead of being skipped.
    try
    {
        handleFrame(frame);
    }
    catch (const std::exception& e)
    {
        SCO_LOG(kComponent, ERROR) << "Exception constructing input " << e.what();
        close();
        return;
    }
    // handleFrame, or a handler it calls, may have closed the connection, so reading continues
    // only on the same live connection.
    if (generation == m_generation && m_connected)
    {
        read(generation);
    }
}

// Any frame that parses counts as proof the link works. An ack or nak is matched to its sender by
// id, and any other message is answered.
void PayIoController::handleFrame(const std::string& frame)
{
    std::istringstream stream(frame);
    if (!stream.good())
    {
        throw std::runtime_error("istream not good() ignoring input...");
    }
    const pos::XmlMessage message(stream);
    proven();
    const std::string& type = message.getType();
    if (type == "ack" || type == "nak")
    {
        if (type == "ack")
        {
            SCO_LOG(kComponent, TRACE) << "Got ack response, id=" << message.getId();
        }
        else
        {
            SCO_LOG(kComponent, ERROR) << "Got nak response, id=" << message.getId();
        }
        // Any answer stops the single ack wait, even one with an unknown id.
        cancelAckWait();
        bool known = false;
        Owner owner = Owner::Link;
        {
            std::lock_guard<std::mutex> lock(m_idsMutex);
            const auto found = m_outstanding.find(message.getId());
            if (found != m_outstanding.end())
            {
                known = true;
                owner = found->second;
                m_outstanding.erase(found);
            }
        }
        // Wakes relays in post that are waiting for this id to be freed.
        m_idsSettled.notify_all();
        if (!known)
        {
            SCO_LOG(kComponent, WARNING) << "Answer to no message awaiting one, id=" << message.getId();
        }
        else if (owner == Owner::Link)
        {
            SCO_LOG(kComponent, TRACE) << "Answer to own message, id=" << message.getId();
        }
        else if (owner == Owner::Test)
        {
            SCO_LOG(kComponent, TRACE) << "Answer to a test link relay, id=" << message.getId();
        }
        else if (m_payIo != nullptr)
        {
            m_payIo->handleAckFromPAY(message);
        }
        return;
    }
    SCO_LOG(kComponent, TRACE) << "Parse message " << type;
    // A result of 0 from the receiver gives an ack and anything else a nak, with the incoming
    // message's id.
    const int result = (*m_receiver)(message);
    pos::XmlMessage reply;
    reply.setType(result == 0 ? "ack" : "nak");
    reply.setId(message.getId());
    SCO_LOG(kComponent, TRACE) << "Sending response " << reply.getType() << " to message " << type
                               << " id=" << message.getId();
    // The reply is written directly instead of through post, so it is not added to m_outstanding
    // and does not arm the ack timer.
    write(reply);
}

void PayIoController::write(const pos::XmlMessage& message)
{
    if (m_stopRequested)
    {
        SCO_LOG(kComponent, TRACE) << "Write canceled due to request to stop";
        return;
    }
    if (!m_connected)
    {
        SCO_LOG(kComponent, TRACE) << "Write canceled due to lack of connection";
        return;
    }
    SCO_LOG(kComponent, TRACE) << "Write handler called: Message=" << message.getType() << " id=" << message.getId();
    std::ostringstream text;
    text << message;
    // m_writes sends the queued texts in order, each within writeTimeoutMs, and reports a failure
    // or an overfull queue through writeFailed.
    m_writes.push(text.str());
}

void PayIoController::writeFailed(const boost::system::error_code& error)
{
    // Whatever was on its way is lost with the connection: its relays are naked.
    if (error == boost::asio::error::no_buffer_space)
    {
        // It sends more than it reads: its answers must not take the memory.
        SCO_LOG(kComponent, WARNING) << "Closing the connection to the payment server: more than "
                                     << TimedWriteQueue::kMaxQueuedBytes
                                     << " bytes wait to be sent, the server reads too slowly";
    }
    else if (m_failureLog.lost())
    {
        SCO_LOG(kComponent, ERROR) << "Error writing to socket: " << NetworkText::errorCode(error);
    }
    close();
}

void PayIoController::proven()
{
    // m_failureLog reports whether this success follows a failure, so recovery is logged once.
    if (m_failureLog.worked())
    {
        SCO_LOG(kComponent, INFO) << "Connected to pay server " << m_address << ":" << m_port << " again";
    }
}

void PayIoController::shutdownSocket()
{
    TcpClientSupport::shutdownSocket(m_socket);
}

void PayIoController::close()
{
    SCO_LOG(kComponent, TRACE) << "Close handler called";
    // Raising the generation first makes pending reads, writes and ack timeouts of this connection
    // do nothing.
    ++m_generation;
    boost::system::error_code shutdownError;
    boost::system::error_code closeError;
    TcpClientSupport::shutdownSocket(m_socket, shutdownError, closeError);
    // A peer that reset the connection leaves nothing to shut down.
    if (shutdownError && shutdownError != boost::asio::error::not_connected)
    {
        SCO_LOG(kComponent, ERROR) << "Error in shutdown: " << NetworkText::errorCode(shutdownError);
    }
    if (closeError)
    {
        SCO_LOG(kComponent, ERROR) << "Error in close: " << NetworkText::errorCode(closeError);
    }
    cancelAckWait();
    m_writes.clear();
    // Unless stopping, a reconnect is always scheduled, even when the socket was never connected.
    if (!m_stopRequested)
    {
        TcpClientSupport::arm(m_connectTimer, m_periods.reconnectMs,
                              [this](const boost::system::error_code& e) { connectTimeout(e); });
    }
    std::vector<int32_t> posIds;
    bool wasConnected = false;
    {
        std::lock_guard<std::mutex> lock(m_idsMutex);
        for (const auto& entry : m_outstanding)
        {
            if (entry.second == Owner::Pos)
            {
                posIds.push_back(entry.first);
            }
        }
        m_outstanding.clear();
        // exchange returns the old value, so the receiver hears about a disconnect only once, even
        // when close runs twice for one connection, for example after an ack timeout followed by a
        // read error.
        wasConnected = m_connected.exchange(false);
    }
    m_idsSettled.notify_all();
    // No answer can come on this connection any more.
    for (int32_t id : posIds)
    {
        SCO_LOG(kComponent, WARNING) << "Connection lost, relayed message id=" << id << " counts as naked";
        pos::XmlMessage nak;
        nak.setType("nak");
        nak.setId(id);
        if (m_payIo != nullptr)
        {
            m_payIo->handleAckFromPAY(nak);
        }
    }
    if (wasConnected)
    {
        m_receiver->notifyConnection(false);
    }
}

} // namespace pay
} // namespace sco
} // namespace zarn
