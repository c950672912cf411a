/*
 * Runs a single-connection TCP message server. start() opens the listening socket through the
 * acceptor starter and starts an I/O thread that runs the io_service. accept() and connect() hand
 * each allowed peer to connected(), which replaces any previous connection and starts the read
 * loop. Each completed read goes through inputFor() and input() to handleFrame(), which either
 * passes raw text to the receiver or parses an XML message, answering requests with an ack or nak
 * and matching replies against a timer armed by send(). A generation counter, bumped by
 * connected() and close(), makes late handlers of a replaced connection drop out. The recursive
 * m_mutex guards the acceptor and socket I/O, m_socketMutex the active socket pointer,
 * m_timerMutex the ack/nak and rebind timers, and m_writeTimerMutex the write time-out timer that
 * runs on its own worker thread.
 */
#include "LibMessageServer/Source/IoControllerServer.h"

#include <cerrno>

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include <boost/asio/error.hpp>
#include <boost/asio/placeholders.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>

#include "LibLogger/Source/LogText.h"
#include "LibSCOExtMessages/Source/XmlMessage.h"
#include "LibUtilities/Source/ExtendedErrorInformation/ExtendedErrorInfoLogger.h"
#include "LibUtilities/Source/IoServiceWorkClass.h"
#include "LibUtilities/Source/Network/ByteFeed.h"
#include "LibUtilities/Source/Network/NetworkText.h"
#include "LibUtilities/Source/Network/TcpAcceptorStarter.h"

// Every line of the server starts with its name in angle brackets.
#define SERVER_LOG(level) SCO_LOG(name(), level) << "<" << name() << ">"

namespace zarn {
namespace sco {

namespace {

// Messages passed to send() get extended error information only when the highest API version
// reaches this value. A nak registers its id with the store at any version, but carries the error
// fields only from this version on.
const float kExtendedErrorVersion = 5.0f;
// Categories under which the extended error store registers a message id: abuse alert, error
// message and nak reply.
const int32_t kCategoryAbuseAlert = 1;
const int32_t kCategoryError = 2;
const int32_t kCategoryNak = 3;
// How long a close from another thread waits for the server mutex once it has
// shut the socket down; the holders release it quickly after that.
const std::chrono::milliseconds kCloseLockTimeout(2000);
// stop() waits this long for m_mutex after shutting the socket down. If the wait runs out, the
// acceptor stays open, the error is logged, and stop() still goes on to close the connection and
// end the I/O thread.
const std::chrono::milliseconds kStopLockTimeout(2000);

// "\t" + line + "\n" for each line of the text.
// The peer's text, a tabbed log line per line, its control bytes escaped.
std::string tabbedLines(const std::string& text)
{
    std::string result;
    std::istringstream lines(text);
    std::string line;
    // getline drops each newline and still returns a last line that has none. For example,
    // "ab\ncd" becomes "\tab\n\tcd\n", and an empty text gives an empty result.
    while (std::getline(lines, line))
    {
        result += "\t" + peerLogText(line) + "\n";
    }
    return result;
}

void sleepMs(uint32_t ms)
{
    // A zero delay skips the call, so zero in setRestartDelayMs or setShutdownDelaysMs means no
    // pause. boost::this_thread::sleep_for is an interruption point, so on the I/O thread stop()'s
    // interrupt() can end the pause with boost::thread_interrupted, which input() lets through.
    if (ms > 0)
    {
        boost::this_thread::sleep_for(boost::chrono::milliseconds(ms));
    }
}

// A timed wait for the recursive mutex made of plain try_locks (the holders
// let go within milliseconds once the socket is shut down).
bool tryLockFor(std::unique_lock<std::recursive_mutex>& lock, std::chrono::milliseconds timeout)
{
    // std::recursive_mutex has no timed lock, hence the polling once a millisecond: a 2000 ms
    // time-out gives roughly 2000 attempts. A thread that already holds the mutex succeeds at
    // once, because try_lock on a recursive mutex nests. On true the lock owns the mutex; on false
    // it does not.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!lock.try_lock())
    {
        if (std::chrono::steady_clock::now() >= deadline)
        {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// To the process, not the calling thread: the station takes its signals on
// one thread of its own, and every other thread blocks them.
void raiseInProcess(int signalNumber)
{
    ::kill(::getpid(), signalNumber);
}

} // namespace

// Defaults: raw format, delimited read mode, a 10000 ms ack/nak time-out, no write time-out, a 500
// ms restart pause and 100/500 ms shutdown pauses. The work object keeps io_service::run from
// returning while no handler is pending. m_activeSocket starts as an unopened socket rather than
// null, so close() and shutdownActiveSocket() find it closed. The stream buffer uses the default
// frame limit until start() or readFrom() rebuild it with m_maxFrameSize.
IoControllerServer::IoControllerServer()
    : m_ioService()
    , m_ackNakTimer(m_ioService)
    , m_stopRequested(false)
    , m_messageFormat(MESSAGE_FORMAT_RAW)
    , m_connected(false)
    , m_commLogEnabled(false)
    , m_commLogType(Logger::COMM_LOG)
    , m_localName("SERVER")
    , m_peerName("CLIENT")
    , m_readMode(0)
    , m_port(0)
    , m_ackNakTimeoutMs(10000)
    , m_activeSocket(boost::make_shared<boost::asio::ip::tcp::socket>(m_ioService))
    , m_acceptor(m_ioService)
    , m_tcpAcceptorStarter(nullptr)
    , m_streamBuf(new boost::asio::streambuf(kDefaultMaxFrameSize))
    , m_work(new boost::asio::io_service::work(m_ioService))
    , m_messageId(0)
    , m_receiver(nullptr)
    , m_writeTimeoutMs(0)
    , m_writeNumber(0)
    , m_writeInProgress(0)
    , m_rebindTimer(m_ioService)
    , m_connectionGeneration(0)
    , m_hasAccepted(false)
    , m_maxFrameSize(kDefaultMaxFrameSize)
    , m_rebindIntervalMs(0)
    , m_raiseSignal(&raiseInProcess)
    , m_restartDelayMs(500)
    , m_shutdownDelayBeforeMs(100)
    , m_shutdownDelayAfterMs(500)
    , m_started(false)
    , m_stopped(false)
    , m_feed(nullptr)
{
}

IoControllerServer::~IoControllerServer()
{
    // Every failure here is logged and swallowed: a destructor is implicitly noexcept, so an
    // escaping exception would call std::terminate.
    try
    {
        // m_stopped avoids a second stop() when the owner already called it. A server that was
        // never started has no I/O thread or timers to stop.
        if (m_started && !m_stopped)
        {
            stop();
        }
        if (m_ioThread.joinable())
        {
            // Only when stop ran on the I/O thread itself, which cannot join
            // itself; a joinable handle left to its destructor ends the process.
            m_ioThread.detach();
        }
        // The write timer belongs to the worker's event loop: it goes first.
        cancelSocketWriteTimer();
        m_socketWriteTimer.reset();
        m_socketWriteTimeoutWorker.reset();
    }
    catch (const std::exception& e)
    {
        SCO_LOG("IoControllerServer", ERROR) << "Unexpected exception caught in IoControllerServer destructor: "
                                             << e.what();
    }
    catch (...)
    {
        SCO_LOG("IoControllerServer", ERROR) << "Unexpected exception caught in IoControllerServer destructor";
    }
}

const std::string& IoControllerServer::name() const
{
    // Cached at init and start: the destructor of this base cannot ask the
    // derived server any more.
    return m_name;
}

// Stores the settings of a delimited-text server before start(). The settings are kept even when a
// check fails; the result tells the caller whether the setup is complete. Any format other than
// RAW becomes XML, and read mode 0 makes read() wait for the delimiter.
bool IoControllerServer::init(uint16_t port, Receiver* receiver, const TcpAcceptorStarter* tcpAcceptorStarter,
                              unsigned int ackNakTimeoutMs, MessageFormat_t format, std::string delimiter,
                              unsigned int writeTimeoutMs)
{
    m_name = getName();
    m_port = port;
    m_receiver = receiver;
    m_tcpAcceptorStarter = tcpAcceptorStarter;
    m_messageFormat = format == MESSAGE_FORMAT_RAW ? MESSAGE_FORMAT_RAW : MESSAGE_FORMAT_XML;
    m_delimiter = delimiter;
    m_ackNakTimeoutMs = ackNakTimeoutMs;
    m_writeTimeoutMs = writeTimeoutMs;
    m_readMode = 0;
    // Comm logging is off by default, so this line only appears after comm logging has been turned
    // on.
    commLog("[EVT] [Init IoController]");
    if (receiver == nullptr)
    {
        SERVER_LOG(ERROR) << "Interfaces not correctly initialized";
        return false;
    }
    if (tcpAcceptorStarter == nullptr)
    {
        SERVER_LOG(ERROR) << "Missing tcp acceptor starter";
        return false;
    }
    if (delimiter.empty())
    {
        // The read would wait for the end of the stream: no frame, ever.
        SERVER_LOG(ERROR) << "Missing frame delimiter";
        return false;
    }
    SERVER_LOG(TRACE) << "IO in Text Mode initialized";
    return true;
}

// Read mode 1 makes read() ask for exactly rawReadSize bytes per frame. The size is stored on the
// receiver, so it is kept only when a receiver is given.
bool IoControllerServer::initRaw(uint16_t port, Receiver* receiver, const TcpAcceptorStarter* tcpAcceptorStarter,
                                 unsigned int rawReadSize, unsigned int ackNakTimeoutMs, unsigned int writeTimeoutMs)
{
    m_name = getName();
    m_port = port;
    m_receiver = receiver;
    m_tcpAcceptorStarter = tcpAcceptorStarter;
    // Raw format sends every frame to notifyMessage, so no XML is parsed in this mode.
    m_messageFormat = MESSAGE_FORMAT_RAW;
    m_readMode = 1;
    if (receiver != nullptr)
    {
        receiver->m_rawReadSize = rawReadSize;
    }
    m_ackNakTimeoutMs = ackNakTimeoutMs;
    m_writeTimeoutMs = writeTimeoutMs;
    commLog("[EVT] [Init IoController]");
    if (receiver == nullptr)
    {
        SERVER_LOG(ERROR) << "Interfaces not correctly initialized";
        return false;
    }
    if (tcpAcceptorStarter == nullptr)
    {
        SERVER_LOG(ERROR) << "Missing tcp acceptor starter";
        return false;
    }
    // The check uses m_maxFrameSize as it stands now, so setMaxFrameSize must come first to allow
    // larger reads. With a 4096-byte limit, 4096 passes and 4097 fails.
    if (rawReadSize == 0 || rawReadSize > m_maxFrameSize)
    {
        // Zero would complete at once without end; above the limit never.
        SERVER_LOG(ERROR) << "Raw read size " << rawReadSize << " is not within 1 to " << m_maxFrameSize << " bytes";
        return false;
    }
    SERVER_LOG(TRACE) << "IO in Raw Mode initialized";
    return true;
}

void IoControllerServer::setAllowedPeers(const std::vector<std::string>& addresses)
{
    // Replaces any earlier list. connect() checks each accepted peer's address against it.
    m_allowedPeers = AllowedPeers(addresses);
}

void IoControllerServer::setMaxFrameSize(std::size_t bytes)
{
    // Takes effect only when start() or readFrom() rebuild the stream buffer, and in the initRaw
    // check. The buffer's max_size bounds how much a delimited read may gather before it fails
    // with not_found.
    m_maxFrameSize = bytes;
}

void IoControllerServer::setRebindIntervalMs(uint32_t intervalMs)
{
    // Zero, the default, makes rebindIntervalMs() fall back to the acceptor starter's retry
    // interval.
    m_rebindIntervalMs = intervalMs;
}

void IoControllerServer::setRestartSignalRaiser(SignalRaiser raiser)
{
    // An empty function restores the default, which signals the whole process. A caller can pass a
    // function that only records the signal number.
    m_raiseSignal = raiser ? raiser : SignalRaiser(&raiseInProcess);
}

void IoControllerServer::setRestartDelayMs(uint32_t delayMs)
{
    m_restartDelayMs = delayMs;
}

void IoControllerServer::setShutdownDelaysMs(uint32_t beforeMs, uint32_t afterMs)
{
    m_shutdownDelayBeforeMs = beforeMs;
    // Both pauses are used by prepareForShutdown(), before and after it sets the stop flag.
    m_shutdownDelayAfterMs = afterMs;
}

uint16_t IoControllerServer::getListeningPort()
{
    // Taken under m_mutex because the I/O thread may reopen the acceptor in rebind() at the same
    // time.
    std::unique_lock<std::recursive_mutex> lock(m_mutex);
    if (!m_acceptor.is_open())
    {
        return 0;
    }
    boost::system::error_code ec;
    const boost::asio::ip::tcp::endpoint endpoint = m_acceptor.local_endpoint(ec);
    // Returns 0 while the acceptor is closed (before listening succeeds, while rebinding, after
    // stop) or when the local endpoint cannot be read. Otherwise it returns the port actually
    // bound, not m_port.
    return ec ? 0 : endpoint.port();
}

void IoControllerServer::start()
{
    // Refreshed here as well as in init, so the name is cached even when start() follows other
    // setup.
    m_name = getName();
    SERVER_LOG(TRACE) << "Starting IoControllerServer";
    commLog("[EVT] [Starting IoController]");
    // A second call only logs. So does a call made before a receiver and acceptor starter are set.
    if (m_started)
    {
        SERVER_LOG(ERROR) << "IoControllerServer is started only once";
        return;
    }
    if (m_receiver == nullptr || m_tcpAcceptorStarter == nullptr)
    {
        SERVER_LOG(ERROR) << "Interfaces not correctly initialized";
        return;
    }
    // Order matters: the write time-out worker and the frame-limited buffer exist before the I/O
    // thread starts running handlers.
    m_started = true;
    {
        // Only a started server writes to a peer that may stop reading; one
        // that is only read from (readFrom) costs no thread.
        std::lock_guard<std::mutex> lock(m_writeTimerMutex);
        m_socketWriteTimeoutWorker = std::make_shared<IoServiceWorkClass>("Socket write timeout", 1);
        m_socketWriteTimer.reset(new boost::asio::deadline_timer(*m_socketWriteTimeoutWorker->m_ioService));
    }
    // The frame limit is in force from the first connection on.
    m_streamBuf.reset(new boost::asio::streambuf(m_maxFrameSize));
    // The thread starts before the acceptor opens, so the first async_accept and any rebind timer
    // have an event loop ready to run them.
    m_ioThread = boost::thread(&IoControllerServer::ioThread, this);

    bool listening = false;
    try
    {
        // Nothing else touches the acceptor before the first accept is armed.
        listening = m_tcpAcceptorStarter->start(m_acceptor, m_port);
    }
    catch (const std::exception& e)
    {
        SERVER_LOG(ERROR) << "Unexpected exception caught while opening the listening socket: " << e.what();
    }
    if (listening)
    {
        // When listening fails, the retry runs on the I/O thread through the rebind timer instead
        // of here.
        accept();
    }
    else
    {
        // No accept on a closed acceptor (it would fail at once, over and over).
        SERVER_LOG(ERROR) << "Cannot listen on port " << m_port << ", retrying every " << rebindIntervalMs() << " ms";
        armRebind(rebindIntervalMs());
    }
    SERVER_LOG(INFO) << "IoControllerServer started as " << getName();
    commLog("[EVT] [IoController started]");
}

void IoControllerServer::stop()
{
    // Both flags are set first, so accept, connect, read, input, write and armRebind all drop out
    // from now on. Failures in the first try block are logged but do not keep the second block
    // from closing the connection, stopping the io_service and joining the I/O thread. When called
    // on the I/O thread, the join is skipped and the destructor detaches the thread.
    SERVER_LOG(TRACE) << "Stopping IoControllerServer";
    commLog("[EVT] [Stopping IoController]");
    m_stopRequested = true;
    // m_stopped only tells the destructor that stop() has run; handlers test m_stopRequested.
    m_stopped = true;
    try
    {
        cancelAckNakTimer();
        {
            std::lock_guard<std::mutex> lock(m_timerMutex);
            boost::system::error_code ec;
            // Under m_timerMutex, like armRebind(): either armRebind sees the stop flag, or its
            // new wait is cancelled here.
            m_rebindTimer.cancel(ec);
        }
        // The acceptor is used under m_mutex; a writer blocked on the socket is
        // released first.
        shutdownActiveSocket();
        std::unique_lock<std::recursive_mutex> lock(m_mutex, std::defer_lock);
        if (!tryLockFor(lock, kStopLockTimeout))
        {
            throw std::runtime_error("server mutex not released, acceptor left open");
        }
        boost::system::error_code ec;
        m_acceptor.close(ec);
    }
    catch (const std::exception& e)
    {
        const std::string text = std::string("Exception caught in IoController stop: ") + e.what();
        SERVER_LOG(ERROR) << text;
        commLog("[ERR] [" + text + "]");
    }
    try
    {
        close();
        // io_service::stop makes run() return as soon as it can, without running the handlers
        // still queued, such as posted writes. Resetting the work object alone would let the loop
        // drain first.
        m_ioService.stop();
        SERVER_LOG(TRACE) << "Stopping IoControllerServer: ioService.stop() finished";
        m_work.reset();
        SERVER_LOG(TRACE) << "Stopping IoControllerServer: work.reset() finished";
        // interrupt() only takes effect at a Boost interruption point, such as the restart pause
        // in sleepMs. A thread sitting in that pause ends with thread_interrupted.
        m_ioThread.interrupt();
        SERVER_LOG(TRACE) << "Stopping IoControllerServer: ioThread.interrupt() finished";
        if (m_ioThread.get_id() == boost::this_thread::get_id())
        {
            throw std::runtime_error("the I/O thread cannot wait for itself");
        }
        if (m_ioThread.joinable())
        {
            m_ioThread.join();
        }
        SERVER_LOG(TRACE) << "Stopping IoControllerServer: m_ioThread.join() finished";
    }
    catch (const std::exception& e)
    {
        const std::string text = std::string("Unexpected exception caught in IoController stop: ") + e.what();
        SERVER_LOG(ERROR) << text;
        commLog("[ERR] [" + text + "]");
    }
    SERVER_LOG(INFO) << "IoControllerServer stopped";
    commLog("[EVT] [IoController stopped]");
}

void IoControllerServer::prepareForShutdown()
{
    // The first pause lets traffic in flight finish. The stop flag then keeps new reads, writes
    // and accepts from starting, and close() ends the connection after the second pause. With the
    // defaults this takes at least 600 ms. The acceptor and the I/O thread are left for stop().
    sleepMs(m_shutdownDelayBeforeMs);
    m_stopRequested = true;
    sleepMs(m_shutdownDelayAfterMs);
    close();
}

bool IoControllerServer::getConnectionStatus() const
{
    // Cleared by close() and set by connected() and setConnected().
    return m_connected;
}

void IoControllerServer::setConnected(bool connected)
{
    // Sets the flag and tells the receiver; unlike connected(), it touches no socket, generation
    // or read.
    m_connected = connected;
    notifyReceiverConnection(connected);
}

void IoControllerServer::notifyReceiverConnection(bool connected)
{
    if (m_receiver == nullptr)
    {
        return;
    }
    // A receiver exception is logged, so it never escapes into an I/O handler or into close().
    try
    {
        m_receiver->notifyConnection(connected);
    }
    catch (const std::exception& e)
    {
        SERVER_LOG(ERROR) << "Unexpected exception caught in notifyConnection: " << e.what();
    }
    catch (...)
    {
        SERVER_LOG(ERROR) << "Unexpected exception caught in notifyConnection";
    }
}

void IoControllerServer::commLog(const std::string& text) const
{
    // Callers build the text even when the flag is off, which is why logMessage() checks the flag
    // before its costlier work.
    if (m_commLogEnabled)
    {
        SCO_LOG_T(name(), DEBUG, m_commLogType) << "<" << name() << ">" << text;
    }
}

void IoControllerServer::ioThread()
{
    SERVER_LOG(TRACE) << "IoControllerServer IO thread started";
    for (;;)
    {
        // An exception from a handler ends run(). The loop logs it and calls run() again, which
        // resumes the same event loop. It returns when run() returns normally (stopped, or out of
        // work after the work object is reset), on thread_interrupted, or once the service is
        // stopped.
        try
        {
            m_ioService.run();
            return;
        }
        catch (const boost::thread_interrupted&)
        {
            SERVER_LOG(TRACE) << "IoControllerServer IO thread was stopped";
            return;
        }
        catch (const std::exception& e)
        {
            const std::string text = std::string("Unexpected exception caught in IoControllerServer IO thread: ") +
                                     e.what();
            SERVER_LOG(ERROR) << text;
            commLog("[ERR] [" + text + "]");
        }
        catch (...)
        {
            SERVER_LOG(ERROR) << "Unexpected exception caught in IoControllerServer IO thread";
        }
        // A handler that threw must not end the link for good.
        if (m_ioService.stopped())
        {
            return;
        }
    }
}

void IoControllerServer::accept()
{
    // Arms one asynchronous accept on a fresh socket, so the next peer can connect while the
    // current one is served. The acceptor check and the arming happen under m_mutex, so stop()
    // cannot close the acceptor between them. With the acceptor closed nothing is armed; the
    // rebind timer arms it later.
    if (m_stopRequested)
    {
        SERVER_LOG(TRACE) << "Accept canceled due to request to stop";
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_acceptor.is_open())
    {
        return;
    }
    m_pendingSocket = boost::make_shared<boost::asio::ip::tcp::socket>(m_ioService);
    // The logged count is 1 before the first connection (the pending socket only) and 2 afterwards
    // (pending and active).
    SERVER_LOG(TRACE) << "Async accept handler called, new socket have been added in circular buffer and is now "
                         "awaiting connections. Buffer size: "
                      << (m_hasAccepted ? 2 : 1);
    m_acceptor.async_accept(*m_pendingSocket, boost::bind(&IoControllerServer::connect, this, m_pendingSocket,
                                                          boost::asio::placeholders::error));
}

void IoControllerServer::connect(const boost::shared_ptr<boost::asio::ip::tcp::socket>& socket,
                                 const boost::system::error_code& error)
{
    // For an aborted accept, no new accept is armed. Any other error retries after the rebind
    // interval; rebind() then finds the acceptor open and only calls accept(). A refused peer is
    // closed and the next accept is armed at once. An allowed peer replaces the current
    // connection.
    if (m_stopRequested)
    {
        SERVER_LOG(TRACE) << "Connect handler quit due to request to stop";
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (error == boost::asio::error::operation_aborted)
    {
        // The acceptor was closed; whoever closed it opens it again.
        SERVER_LOG(ERROR) << "Connect aborted";
        return;
    }
    if (error)
    {
        // The active connection stays; the next accept follows after a pause,
        // so that a lasting failure (no descriptors left) does not spin.
        SERVER_LOG(ERROR) << "Error in connect: " << NetworkText::errorCode(error);
        commLog("[ERR] [Error in connect: " + NetworkText::errorCode(error) + "]");
        armRebind(rebindIntervalMs());
        return;
    }

    boost::system::error_code ec;
    const boost::asio::ip::tcp::endpoint peer = socket->remote_endpoint(ec);
    if (ec || !m_allowedPeers.isAllowed(peer.address()))
    {
        const std::string address = ec ? std::string("unknown address") : peer.address().to_string();
        SERVER_LOG(WARNING) << "Refused connection from " << address << " (not an allowed peer)";
        commLog("[ERR] [Refused connection from " + address + "]");
        socket->close(ec);
        accept();
        return;
    }

    SERVER_LOG(DEBUG) << "Incoming new connection, close old if existing and setup new socket that awaits next "
                         "connection";
    connected(socket);
}

void IoControllerServer::connected(const boost::shared_ptr<boost::asio::ip::tcp::socket>& socket)
{
    // The order matters. close() first ends the previous connection, bumping the generation and
    // telling the receiver false. The generation is then bumped again, the buffer emptied, the
    // next accept armed, and the receiver told true before the first read. For example, generation
    // 4 becomes 5 in close() and 6 here, and handlers still carrying 4 drop out.
    boost::system::error_code ec;
    close();
    // A report written right after an ack must not wait for the peer's
    // delayed acknowledgement of the ack (Nagle): up to 40 ms on loopback.
    socket->set_option(boost::asio::ip::tcp::no_delay(true), ec);
    {
        // Under m_socketMutex, so that shutdownActiveSocket() on another thread never sees the
        // pointer half swapped.
        std::lock_guard<std::mutex> socketLock(m_socketMutex);
        m_activeSocket = socket;
    }
    m_hasAccepted = true;
    ++m_connectionGeneration;
    // No bytes of the previous peer may stand in front of this one's first frame.
    m_streamBuf->consume(m_streamBuf->size());
    accept();
    commLog("[EVT] [" + m_peerName + " connected to " + m_localName + "]");
    m_connected = true;
    notifyReceiverConnection(true);
    read();
}

void IoControllerServer::read()
{
    // Each handler carries the generation current when it was armed. Every successful frame path
    // in handleFrame() and handleRequest() calls read() again, so a path that returns without it
    // leaves the connection with no read pending.
    if (m_stopRequested)
    {
        SERVER_LOG(TRACE) << "Async read handler quit due to request to stop";
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // With a feed set by readFrom(), bytes come from the feed instead of a socket.
    if (m_feed != nullptr)
    {
        m_feed->readUntil(*m_streamBuf, m_delimiter,
                          [this, generation = m_connectionGeneration.load()](const boost::system::error_code& e,
                                                                             std::size_t bytes) {
                              inputFor(generation, e, bytes);
                          });
        return;
    }
    if (!m_activeSocket->is_open())
    {
        SERVER_LOG(TRACE) << "Async read handler called when active socket is not open. Skip read";
        return;
    }
    const auto handler = boost::bind(&IoControllerServer::inputFor, this, m_connectionGeneration.load(),
                                     boost::asio::placeholders::error, boost::asio::placeholders::bytes_transferred);
    // Raw mode asks for exactly the receiver's size; transfer_exactly completes only when that
    // many bytes have arrived.
    if (m_readMode == 1)
    {
        SERVER_LOG(TRACE) << "Async read handler called for raw mode. Transfer exactly: " << m_receiver->m_rawReadSize
                          << " bytes";
        boost::asio::async_read(*m_activeSocket, *m_streamBuf,
                                boost::asio::transfer_exactly(m_receiver->m_rawReadSize), handler);
        return;
    }
    SERVER_LOG(TRACE) << "Async read handler called";
    SERVER_LOG(TRACE) << "Async read until handler called for port: " << m_port
                      << " read untill delimeter: " << m_delimiter;
    // Bytes after the delimiter stay in the buffer, so the next read_until completes at once when
    // they already hold another delimiter.
    boost::asio::async_read_until(*m_activeSocket, *m_streamBuf, m_delimiter, handler);
}

void IoControllerServer::readFrom(ByteFeed& feed)
{
    // m_mutex is held for the whole feed; being recursive, it lets read() and the handlers on this
    // thread take it again.
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_feed = &feed;
    // As start() and an accept would: the frame limit, then a socket that is
    // never opened, so that replies go nowhere.
    m_streamBuf.reset(new boost::asio::streambuf(m_maxFrameSize));
    connected(boost::make_shared<boost::asio::ip::tcp::socket>(m_ioService));
    feed.run();
    // The feed pointer is cleared afterwards, so later reads go to the socket again.
    m_feed = nullptr;
}

void IoControllerServer::inputFor(uint64_t generation, const boost::system::error_code& error, std::size_t bytes)
{
    // Completions of a replaced connection are dropped, except operation_aborted, which input()
    // logs as an aborted read. For example, a read armed at generation 6 that ends with an error
    // after close() made it 7 returns here without closing the new connection.
    if (generation != m_connectionGeneration && error != boost::asio::error::operation_aborted)
    {
        // Completed just before its connection was replaced or closed.
        SERVER_LOG(TRACE) << "Ignoring input of an earlier connection";
        return;
    }
    input(error, bytes);
}

void IoControllerServer::input(const boost::system::error_code& error, std::size_t bytes)
{
    // Errors are handled before the stop check, so a read that fails during a stop still closes
    // the connection.
    if (error == boost::asio::error::operation_aborted)
    {
        SERVER_LOG(ERROR) << "Read aborted";
        commLog("[EVT] [Socket read aborted]");
        return;
    }
    if (error == boost::asio::error::not_found)
    {
        // The buffer is full and still holds no delimiter.
        SERVER_LOG(ERROR) << "Frame exceeds " << m_streamBuf->max_size()
                          << " bytes without delimiter, closing connection";
        commLog("[ERR] [Frame exceeds " + std::to_string(m_streamBuf->max_size()) + " bytes without delimiter]");
        // The partial frame is discarded so that nothing of it reaches a later read.
        m_streamBuf->consume(m_streamBuf->size());
        close();
        return;
    }
    if (error)
    {
        SERVER_LOG(ERROR) << "Error in input: " << NetworkText::errorCode(error);
        commLog("[ERR] [Error in socket input: " + NetworkText::errorCode(error) + "]");
        close();
        return;
    }
    // A frame completed after a stop request is left in the buffer unread.
    if (m_stopRequested)
    {
        SERVER_LOG(TRACE) << "Async input handler quit due to request to stop";
        return;
    }
    SERVER_LOG(TRACE) << "Async input handler called, message size: " << bytes
                      << ", buffer size: " << m_streamBuf->size();
    // Exactly `bytes` are taken, and sgetn removes them from the buffer. For a delimited read the
    // count includes the delimiter: with "A;B;" buffered and ";" as delimiter, bytes is 2, the
    // text is "A;", and "B;" stays for the next read.
    std::string text(bytes, '\0');
    const std::streamsize taken = m_streamBuf->sgetn(&text[0], static_cast<std::streamsize>(bytes));
    text.resize(static_cast<std::size_t>(taken));
    SERVER_LOG(TRACE) << "Copy data from streamBuf. No of bytes: " << taken;
    try
    {
        handleFrame(text);
    }
    catch (const boost::thread_interrupted&)
    {
        // stop() interrupted the restart pause: the thread is ending, not the frame failing.
        throw;
    }
    catch (const std::exception& e)
    {
        // One bad frame costs its connection, never the server.
        const std::string message = std::string("Unexpected exception caught in input handling: ") + e.what();
        SERVER_LOG(ERROR) << message;
        commLog("[ERR] [" + message + "]");
        close();
    }
    catch (...)
    {
        SERVER_LOG(ERROR) << "Unexpected exception caught in input handling";
        commLog("[ERR] [Unexpected exception caught in input handling]");
        close();
    }
}

void IoControllerServer::handleFrame(const std::string& text)
{
    // In raw mode, any incoming frame cancels the ack/nak wait. The receiver gets the trimmed text
    // and the next read is armed at once.
    if (m_messageFormat == MESSAGE_FORMAT_RAW)
    {
        commLog("[MSG] [" + m_peerName + " -> " + m_localName + "]:\n" + tabbedLines(text));
        cancelAckNakTimer();
        m_receiver->notifyMessage(NetworkText::trimmed(text));
        read();
        return;
    }

    std::unique_ptr<pos::XmlMessage> message;
    try
    {
        // Read from the frame where it lies: no stream copy of it.
        message.reset(new pos::XmlMessage(text));
    }
    catch (const std::exception& e)
    {
        // No nak for a frame that cannot be read: the peer must connect again.
        SERVER_LOG(ERROR) << "Exception constructing input " << e.what();
        commLog(std::string("[ERR] [Exception constructing input: ") + e.what() + "]");
        close();
        return;
    }

    logMessage(" -> ", *message);
    // Ack and nak are recognised by comparing the type with the response types. Both end the wait;
    // a nak is only logged and nothing is sent again.
    if (message->getType() == message->getAckResponse())
    {
        SERVER_LOG(TRACE) << "Got ack response, id=" << message->getId();
        cancelAckNakTimer();
        read();
        return;
    }
    if (message->getType() == message->getNakResponse())
    {
        SERVER_LOG(ERROR) << "Got nak response, id=" << message->getId();
        cancelAckNakTimer();
        read();
        return;
    }
    SERVER_LOG(DEBUG) << "Parse message " << message->getType();
    handleRequest(*message);
}

void IoControllerServer::handleRequest(const pos::XmlMessage& request)
{
    // The receiver's result decides the reply. Only the restart and close-connection results leave
    // no read pending.
    const Receiver::Result result = (*m_receiver)(request);
    switch (result)
    {
    case Receiver::RESULT_CLOSE_CONNECTION:
        SERVER_LOG(ERROR) << "Error in input, proxy requested to close connection";
        commLog("[ERR] [Parser requests to close connection]");
        close();
        return;
    case Receiver::RESULT_RESTART:
    case Receiver::RESULT_RESTART_TEST:
    {
        SERVER_LOG(WARNING) << "Request to restart application...";
        commLog("[EVT] [Parser requests to restart application]");
        // The ack is written before the stop flag is set, because write() refuses once
        // m_stopRequested is true. The pause then gives the peer time to read it before the close
        // and the signal. From here on no accept, read or write starts again.
        write(makeReply(request, true));
        m_stopRequested = true;
        sleepMs(m_restartDelayMs);
        close();
        // The test result raises kRestartTestSignal, every other restart result kRestartSignal,
        // through the function set with setRestartSignalRaiser.
        m_raiseSignal(result == Receiver::RESULT_RESTART_TEST ? kRestartTestSignal : kRestartSignal);
        return;
    }
    case Receiver::RESULT_RELAYED:
        SERVER_LOG(TRACE) << "Message has been relayed and ack/nak will be sent using PayObserverInterface";
        commLog("[EVT] [Message has been relayed and ack/nak will be sent using PayObserverInterface]");
        // The ack or nak goes out elsewhere; any ack/nak wait of this server is ended here.
        cancelAckNakTimer();
        read();
        return;
    default:
    {
        // RESULT_ACK gives an ack, and every other result reaching this branch gives a nak.
        pos::XmlMessage reply = makeReply(request, result == Receiver::RESULT_ACK);
        if (result != Receiver::RESULT_ACK)
        {
            // The nak takes its own explanation at any version, so none is left
            // for a later nak; the fields go out from the version that has them.
            attachExtendedErrorInfo(reply, kCategoryNak,
                                    pos::XmlMessage::getHighestAPIVersion() >= kExtendedErrorVersion);
        }
        write(reply);
        read();
        return;
    }
    }
}

pos::XmlMessage IoControllerServer::makeReply(const pos::XmlMessage& request, bool ack) const
{
    // The reply carries the request's id, which lets the peer match it to its request.
    pos::XmlMessage reply;
    reply.setId(request.getId());
    reply.setType(ack ? reply.getAckResponse() : reply.getNakResponse());
    SERVER_LOG(DEBUG) << "Sending response '" << reply.getType() << "' to message '" << request.getType()
                      << "' id: " << request.getId();
    return reply;
}

void IoControllerServer::attachExtendedErrorInfo(pos::XmlMessage& message, int32_t category, bool withFields) const
{
    // The message id is always registered under the category; the record is then read back for the
    // same id. Fields are attached only with withFields set, a record present and a nonzero error
    // code. For example, a record with code 12 and indexed values {1, 2} gets the code, the
    // description and two new option nodes, each holding an index and a value.
    ExtendedErrorInfoLogger* store = ExtendedErrorInfoLoggerSingleton();
    store->addMessageIdToPendingExtendedErrorInfo(category, message.getId());
    const boost::shared_ptr<const ExtendedErrorInfo> record = store->getExtendedErrorInfo(message.getId());
    if (!withFields || !record || record->m_errorCode == 0)
    {
        return;
    }
    message.setParameter(message.getErrorCodeParameter(), static_cast<int>(record->m_errorCode));
    message.setParameter(message.getDescriptionParameter(), record->m_description.str());
    for (const ExtendedErrorInfo::IndexedValue_t& item : *record)
    {
        boost::property_tree::ptree& node = message.setNode(message.getOptParameter());
        message.setParameterAtNode(message.getIndexParameter(), static_cast<int>(item.first), node);
        message.setParameterAtNode(message.getValueParameter(), item.second, node);
    }
}

void IoControllerServer::logMessage(const char* direction, const pos::XmlMessage& message) const
{
    // The header and the readable form are worth making only for lines that
    // are written.
    if (!m_commLogEnabled || Logger::getReportLevel() > Logger::DEBUG)
    {
        return;
    }
    commLog("[MSG] [" + m_peerName + direction + m_localName + "] [Message=" + peerLogText(message.getType()) + "] [id=" +
            std::to_string(message.getId()) + "]");
    std::istringstream lines(message.getReadableMessage());
    std::string line;
    std::string entry;
    bool first = true;
    while (std::getline(lines, line))
    {
        // The first line is prefixed "[XML] " and later ones four tabs and "[XML] ". All lines go
        // out in one commLog call, and so as one log entry.
        entry += (first ? "[XML] " : "\t\t\t\t[XML] ") + peerLogText(line) + "\n";
        first = false;
    }
    commLog(entry);
}

void IoControllerServer::send(pos::XmlMessage& message)
{
    // Drops the message without a trace above TRACE when stopping or without a peer. Otherwise the
    // caller's message is changed: it gets the next id (1 on the first send of this object) and,
    // from kExtendedErrorVersion on, extended error fields for abuse alerts and errors. The write
    // itself is posted to the I/O thread.
    if (m_stopRequested)
    {
        SERVER_LOG(TRACE) << "Async send canceled due to request to stop";
        return;
    }
    if (!m_connected)
    {
        SERVER_LOG(TRACE) << "Async send canceled due to missing connection";
        return;
    }
    message.setId(++m_messageId);
    if (pos::XmlMessage::getHighestAPIVersion() >= kExtendedErrorVersion)
    {
        if (message.getType() == message.getAbuseAlertMessage())
        {
            attachExtendedErrorInfo(message, kCategoryAbuseAlert);
        }
        else if (message.getType() == message.getErrorMessage())
        {
            attachExtendedErrorInfo(message, kCategoryError);
        }
    }
    postTimedWrite(message, m_ackNakTimeoutMs);
}

void IoControllerServer::postTimedWrite(const pos::XmlMessage& message, uint32_t timeoutMs)
{
    // The message is copied into a shared_ptr, so the caller may change or drop its message after
    // send() returns. Arming right before the write restarts the timer for this message; the wait
    // of an earlier message gets operation_aborted or finds its arming overtaken.
    m_ioService.post([this, timeoutMs, copy = std::make_shared<const pos::XmlMessage>(message)] {
        // The wait starts when the message goes out, not while the I/O thread
        // is still busy; only the most recent numbered message is timed.
        if (!m_stopRequested && m_connected)
        {
            armAckNakTimer(timeoutMs);
        }
        write(*copy);
    });
}

bool IoControllerServer::send(std::string& text)
{
    // Returns true once the text is posted, not once it is written. There is no connection check
    // here or in writeStr(), so without a peer the write only fails and is logged.
    if (m_stopRequested)
    {
        SERVER_LOG(TRACE) << "Async send canceled due to request to stop";
        return false;
    }
    const std::string copy(text);
    m_ioService.post([this, copy] { writeStr(copy); });
    return true;
}

void IoControllerServer::write(const pos::XmlMessage& message)
{
    // Writes synchronously on the calling thread. It runs on the I/O thread from posted handlers
    // and from handleRequest().
    if (m_stopRequested)
    {
        SERVER_LOG(TRACE) << "Write canceled due to request to stop";
        return;
    }
    if (!m_connected)
    {
        SERVER_LOG(TRACE) << "Write canceled due to missing connection";
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const std::string& type = message.getType();
    SERVER_LOG(DEBUG) << "Write handler called. Message type: " << type << ", id: " << message.getId();
    std::string text;
    try
    {
        // One stream for every write, under m_mutex: setting a stream up costs
        // more than many a reply.
        m_writeStream.clear();
        m_writeStream.str(std::string());
        m_writeStream << message;
        text = m_writeStream.str();
    }
    catch (const std::exception& e)
    {
        SERVER_LOG(ERROR) << "Cannot write message " << type << " id=" << message.getId() << ": " << e.what();
        return;
    }
    // A failed write ends the ack/nak wait because no reply can come; the connection itself is not
    // closed here.
    const boost::system::error_code ec = writeToSocket(text);
    if (ec)
    {
        SERVER_LOG(ERROR) << "Error writing to socket: " << NetworkText::errorCode(ec);
        commLog("[ERR] [Error writing to socket, Message= " + type + " id=" + std::to_string(message.getId()) + "]");
        cancelAckNakTimer();
        return;
    }
    logMessage(" <- ", message);
}

void IoControllerServer::writeStr(std::string text)
{
    if (m_stopRequested)
    {
        SERVER_LOG(TRACE) << "Write string canceled due to request to stop";
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // The text is logged before the write, so the comm log shows it even when the write then
    // fails.
    SERVER_LOG(TRACE) << "Write string handler called: Message: " << NetworkText::trimmed(text);
    commLog("[MSG] [" + m_peerName + " <- " + m_localName + "]:\n" + tabbedLines(text));
    const boost::system::error_code ec = writeToSocket(text);
    if (ec)
    {
        SERVER_LOG(ERROR) << "Error writing to socket: " << NetworkText::errorCode(ec);
    }
}

boost::system::error_code IoControllerServer::writeToSocket(const std::string& text)
{
    // Caller holds m_mutex.
    std::size_t done = 0;
    // Without a write time-out, the whole text goes through the blocking write below with no
    // guard. With one, non-blocking sends go first: EINTR retries, EAGAIN moves the rest to the
    // guarded blocking write, and any other failure returns. MSG_NOSIGNAL keeps a closed peer from
    // raising SIGPIPE. For example, with 10000 bytes of which the socket takes 6000, the remaining
    // 4000 are written from offset 6000.
    if (m_writeTimeoutMs > 0)
    {
        // A reply nearly always fits the socket's send buffer: it is tried
        // without waiting first, and the time-out guard (a timer on another
        // thread) is armed only for what would have to wait.
        const int fd = m_activeSocket->native_handle();
        while (done < text.size())
        {
            const ssize_t sent = ::send(fd, text.data() + done, text.size() - done, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (sent > 0)
            {
                done += static_cast<std::size_t>(sent);
                continue;
            }
            if (sent < 0 && errno == EINTR)
            {
                continue;
            }
            if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            {
                break;
            }
            // A send of 0 bytes with data left is reported as EPIPE.
            return boost::system::error_code(sent < 0 ? errno : EPIPE, boost::system::system_category());
        }
        if (done == text.size())
        {
            return boost::system::error_code();
        }
    }
    uint64_t writeNumber = 0;
    std::unique_lock<std::mutex> timerLock(m_writeTimerMutex);
    if (m_writeTimeoutMs > 0 && m_socketWriteTimer)
    {
        // The number identifies this write. socketWriteTimeout() acts only while m_writeInProgress
        // still holds it, so an expiry belonging to a finished write is ignored.
        writeNumber = ++m_writeNumber;
        m_writeInProgress = writeNumber;
        boost::system::error_code ignored;
        m_socketWriteTimer->expires_from_now(boost::posix_time::milliseconds(m_writeTimeoutMs), ignored);
        m_socketWriteTimer->async_wait(boost::bind(&IoControllerServer::socketWriteTimeout, this, writeNumber,
                                                   boost::asio::placeholders::error));
    }
    // The timer lock is released before blocking. On expiry, socketWriteTimeout() calls close() on
    // the worker thread; close() cannot get the m_mutex held here, so it shuts the socket down,
    // and this write then returns with an error.
    timerLock.unlock();
    boost::system::error_code ec;
    boost::asio::write(*m_activeSocket, boost::asio::buffer(text.data() + done, text.size() - done), ec);
    if (writeNumber != 0)
    {
        // Cleared before the cancel, so a timer firing in between finds no matching write.
        m_writeInProgress = 0;
        cancelSocketWriteTimer();
    }
    return ec;
}

void IoControllerServer::cancelSocketWriteTimer()
{
    std::lock_guard<std::mutex> lock(m_writeTimerMutex);
    if (m_socketWriteTimer)
    {
        boost::system::error_code ignored;
        m_socketWriteTimer->cancel(ignored);
    }
}

void IoControllerServer::socketWriteTimeout(uint64_t writeNumber, const boost::system::error_code& error)
{
    // Runs on the write time-out worker's thread, not the I/O thread.
    if (error == boost::asio::error::operation_aborted)
    {
        return;
    }
    if (error)
    {
        SERVER_LOG(ERROR) << "Socket write timer error: " << NetworkText::errorCode(error);
        return;
    }
    if (m_writeInProgress != writeNumber)
    {
        // That write ended just as the timer expired.
        return;
    }
    SERVER_LOG(ERROR) << "Socket write timeout";
    commLog("[ERR] [" + m_peerName + " Socket write timeout]");
    cancelAckNakTimer();
    close();
}

void IoControllerServer::armAckNakTimer(uint32_t timeoutMs)
{
    // expires_from_now cancels any pending wait, whose handler then gets operation_aborted. The
    // new wait carries the current generation and a fresh arming number.
    std::lock_guard<std::mutex> lock(m_timerMutex);
    boost::system::error_code ignored;
    m_ackNakTimer.expires_from_now(boost::posix_time::milliseconds(timeoutMs), ignored);
    m_ackNakTimer.async_wait(boost::bind(&IoControllerServer::ackNakTimeoutFor, this, m_connectionGeneration.load(),
                                         ++m_ackNakArming, boost::asio::placeholders::error));
}

void IoControllerServer::cancelAckNakTimer()
{
    std::lock_guard<std::mutex> lock(m_timerMutex);
    // An expiry already queued cannot be taken back: it finds the arming changed.
    ++m_ackNakArming;
    boost::system::error_code ignored;
    m_ackNakTimer.cancel(ignored);
}

void IoControllerServer::ackNakTimeoutFor(uint64_t generation, uint64_t arming, const boost::system::error_code& error)
{
    // The generation is checked only on a real expiry; errors pass through to timeout(), which
    // only logs them. For example, send arms arming 8, and an ack calls cancelAckNakTimer(), which
    // makes it 9. An expiry already queued then arrives without error, but 8 differs from 9, so it
    // is treated as aborted.
    if (!error && generation != m_connectionGeneration)
    {
        // The timer belonged to a connection that is gone.
        SERVER_LOG(TRACE) << "Ack/Nak timer of an earlier connection expired, ignored";
        return;
    }
    bool overtaken = false;
    {
        std::lock_guard<std::mutex> lock(m_timerMutex);
        overtaken = arming != m_ackNakArming;
    }
    timeout(overtaken ? boost::system::error_code(boost::asio::error::operation_aborted) : error);
}

void IoControllerServer::timeout(const boost::system::error_code& error)
{
    // A real expiry closes the connection. The write timer is cancelled too, so a pending write
    // time-out does not close the connection a second time.
    if (!error)
    {
        SERVER_LOG(ERROR) << "Ack/Nak timeout " << NetworkText::errorCode(error);
        commLog("[ERR] [" + m_peerName + " Ack/Nak timeout]");
        cancelSocketWriteTimer();
        close();
    }
    else if (error == boost::asio::error::operation_aborted)
    {
        SERVER_LOG(TRACE) << "Timeout timer canceled, OK";
    }
    else
    {
        SERVER_LOG(ERROR) << "Timer error " << NetworkText::errorCode(error);
    }
}

void IoControllerServer::shutdownActiveSocket()
{
    // Takes only m_socketMutex, never m_mutex, so it works while another thread holds m_mutex in a
    // blocking write. Shutting down both directions makes that write and any pending read on the
    // socket fail. The descriptor stays open until close() closes it.
    std::lock_guard<std::mutex> lock(m_socketMutex);
    if (m_activeSocket && m_activeSocket->is_open())
    {
        ::shutdown(m_activeSocket->native_handle(), SHUT_RDWR);
    }
}

void IoControllerServer::close()
{
    // Flag, generation, ack/nak timer and receiver are handled even when the socket is already
    // closed or m_mutex could not be taken, so each close() call tells the receiver false again.
    // The socket is shut down and closed only when it is open and the lock is held. The recursive
    // mutex lets handlers that already hold m_mutex on the I/O thread call close().
    std::unique_lock<std::recursive_mutex> lock(m_mutex, std::try_to_lock);
    if (!lock.owns_lock())
    {
        // Another thread holds the mutex, perhaps blocked writing to a peer
        // that does not read: the shutdown releases it.
        shutdownActiveSocket();
        if (!tryLockFor(lock, kCloseLockTimeout))
        {
            SERVER_LOG(ERROR) << "Close without server mutex: socket shut down, closing left to the I/O thread";
        }
    }
    bool open = false;
    {
        std::lock_guard<std::mutex> socketLock(m_socketMutex);
        open = m_activeSocket->is_open();
    }
    SERVER_LOG(TRACE) << "Close handler called, active socket open?: " << (open ? 1 : 0);
    m_connected = false;
    ++m_connectionGeneration;
    // The ack/nak wait belongs to the connection that ends here.
    cancelAckNakTimer();
    notifyReceiverConnection(false);
    if (!open || !lock.owns_lock())
    {
        return;
    }
    commLog("[EVT] [Close connection]");
    std::lock_guard<std::mutex> socketLock(m_socketMutex);
    boost::system::error_code ec;
    m_activeSocket->shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
    if (ec)
    {
        SERVER_LOG(ERROR) << "Error in shutdown: " << NetworkText::errorCode(ec);
        commLog("[ERR] [Error in socket shutdown: " + NetworkText::errorCode(ec) + "]");
    }
    m_activeSocket->close(ec);
    if (ec)
    {
        SERVER_LOG(ERROR) << "Error in close: " << NetworkText::errorCode(ec);
        commLog("[ERR] [Error in socket close: " + NetworkText::errorCode(ec) + "]");
    }
}

uint32_t IoControllerServer::rebindIntervalMs() const
{
    // For example, setRebindIntervalMs(250) gives 250 ms. Otherwise a starter retry of 5 seconds
    // gives 5000 ms, and zero or no starter gives 1000 ms.
    if (m_rebindIntervalMs > 0)
    {
        return m_rebindIntervalMs;
    }
    const uint16_t seconds = m_tcpAcceptorStarter ? m_tcpAcceptorStarter->getConfig().getRetryIntervalSeconds() : 0;
    return (seconds > 0 ? seconds : 1) * 1000u;
}

void IoControllerServer::armRebind(uint32_t delayMs)
{
    std::lock_guard<std::mutex> lock(m_timerMutex);
    // Checked under m_timerMutex, the lock stop() takes to cancel this timer, so no rebind stays
    // armed after stop().
    if (m_stopRequested)
    {
        return;
    }
    boost::system::error_code ignored;
    m_rebindTimer.expires_from_now(boost::posix_time::milliseconds(delayMs), ignored);
    m_rebindTimer.async_wait(boost::bind(&IoControllerServer::rebind, this, boost::asio::placeholders::error));
}

void IoControllerServer::rebind(const boost::system::error_code& error)
{
    // The same handler covers a failed accept, where the acceptor is still open, and a failed
    // listen, where it is closed.
    if (error || m_stopRequested)
    {
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_acceptor.is_open())
    {
        // After a failed accept: the acceptor itself is fine.
        accept();
        return;
    }
    bool listening = false;
    try
    {
        // One attempt at a time: the I/O thread serves the connection meanwhile.
        listening = TcpAcceptorStarter(TcpAcceptorStarterConfig(1, 0)).start(m_acceptor, m_port);
    }
    catch (const std::exception& e)
    {
        SERVER_LOG(ERROR) << "Unexpected exception caught while opening the listening socket: " << e.what();
    }
    if (!listening)
    {
        // Keeps retrying at the interval until listening succeeds or a stop request cancels the
        // timer.
        SERVER_LOG(ERROR) << "Cannot listen on port " << m_port << ", retrying in " << rebindIntervalMs() << " ms";
        armRebind(rebindIntervalMs());
        return;
    }
    SERVER_LOG(INFO) << "Listening on port " << m_port;
    accept();
}

} // namespace sco
} // namespace zarn
