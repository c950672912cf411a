#include "LibUtilities/Source/Network/IoControllerClient.h"

#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <thread>
#include <vector>

#include <boost/asio/error.hpp>
#include <boost/asio/placeholders.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/bind/bind.hpp>

#include "LibLogger/Source/Logger.h"
#include "LibUtilities/Source/Network/IoThreadCall.h"
#include "LibUtilities/Source/Network/NetworkText.h"

namespace zarn {
namespace sco {

namespace {

const char* const kComponent = "IoControllerClient";
const uint32_t kStopCallTimeoutMs = 1000;
const uint32_t kCancelConfirmTimeoutMs = 500;
const int kWriteRoomWaitMs = 50;

} // namespace

IoControllerClient::IoControllerClient(bool quiet, uint32_t reconnectDelayMs)
    : m_readMode(READ_MODE_TEXT)
    , m_host("localhost")
    , m_port(0)
    , m_ioService()
    , m_socket(m_ioService)
    , m_streamBuf(new boost::asio::streambuf(kMaxMessageSize))
    , m_reconnectTimer(m_ioService)
    , m_cancelConfirmed(false)
    , m_work(std::make_shared<boost::asio::io_service::work>(m_ioService))
    , m_connected(false)
    , m_trim(false)
    , m_quiet(quiet)
    , m_stopRequested(false)
    , m_receiver(nullptr)
    , m_running(false)
    , m_initialized(false)
    , m_reconnectDelayMs(reconnectDelayMs)
    , m_connectionId(0)
    , m_acceptedBytes(0)
    , m_writtenBytes(0)
    , m_unacknowledgedBytes(0)
    , m_resetUnacknowledged(false)
    , m_resetAtCount(false)
{
}

IoControllerClient::~IoControllerClient()
{
    try
    {
        if (m_running)
        {
            stop();
        }
        if (m_ioThread.joinable())
        {
            // Only when stop ran on the I/O thread itself, which cannot join itself.
            m_ioThread.detach();
        }
    }
    catch (const std::exception& e)
    {
        SCO_LOG(kComponent, ERROR) << "Unexpected exception caught in IoControllerClient destructor: " << e.what();
    }
    catch (...)
    {
        SCO_LOG(kComponent, ERROR) << "Unexpected exception caught in IoControllerClient destructor";
    }
}

bool IoControllerClient::setTarget(ReadMode mode, unsigned short port, Receiver* receiver, const std::string& host)
{
    if (m_running)
    {
        SCO_LOG(kComponent, ERROR) << "Cannot initialize IO while it runs";
        return false;
    }
    m_initialized = false;
    m_readMode = mode;
    m_port = port;
    m_receiver = receiver;
    m_host = host;
    return true;
}

bool IoControllerClient::init(unsigned short port, Receiver* receiver, std::string host, std::string delimiter,
                              bool trim)
{
    if (!setTarget(READ_MODE_TEXT, port, receiver, host))
    {
        return false;
    }
    m_delimiter = delimiter;
    m_trim = trim;
    if (receiver == nullptr)
    {
        SCO_LOG(kComponent, ERROR) << "Interfaces not correctly initialized";
        return false;
    }
    if (delimiter.empty())
    {
        // Without an end marker no message could ever be delivered.
        SCO_LOG(kComponent, ERROR) << "No delimiter given for Text Mode";
        return false;
    }
    m_streamBuf.reset(new boost::asio::streambuf(kMaxMessageSize + delimiter.size()));
    SCO_LOG(kComponent, TRACE) << "IO initialized in Text Mode";
    m_initialized = true;
    return true;
}

void IoControllerClient::setKeepAlive(const TcpKeepAlive& keepAlive)
{
    m_keepAlive = keepAlive;
}

void IoControllerClient::setResetUnacknowledgedOnClose(bool reset)
{
    m_resetUnacknowledged = reset;
}

bool IoControllerClient::initRaw(unsigned short port, Receiver* receiver, std::string host, unsigned int size)
{
    if (!setTarget(READ_MODE_RAW, port, receiver, host))
    {
        return false;
    }
    if (receiver == nullptr || size == 0)
    {
        // A read of zero bytes would complete at once, over and over.
        SCO_LOG(kComponent, ERROR) << "Interfaces not correctly initialized";
        return false;
    }
    receiver->m_rawReadSize = size;
    m_streamBuf.reset(new boost::asio::streambuf(size));
    SCO_LOG(kComponent, TRACE) << "IO initialized in Raw Mode";
    m_initialized = true;
    return true;
}

bool IoControllerClient::initRawPacketStream(unsigned short port, Receiver* receiver, std::string host)
{
    if (!setTarget(READ_MODE_RAW_PACKET_STREAM, port, receiver, host))
    {
        return false;
    }
    if (receiver == nullptr)
    {
        SCO_LOG(kComponent, ERROR) << "Interfaces not correctly initialized";
        return false;
    }
    m_streamBuf.reset(new boost::asio::streambuf(kPacketStreamReadSize));
    SCO_LOG(kComponent, TRACE) << "IO initialized in Raw Mode Packet Stream";
    m_initialized = true;
    return true;
}

void IoControllerClient::start()
{
    SCO_LOG(kComponent, TRACE) << "Starting IO";
    if (m_running)
    {
        SCO_LOG(kComponent, WARNING) << "IO already started";
        return;
    }
    if (m_receiver == nullptr || !m_initialized)
    {
        // A refused init leaves no framing to read with: reading would spin.
        SCO_LOG(kComponent, ERROR) << "Interfaces not correctly initialized";
        return;
    }
    if (m_ioThread.joinable())
    {
        // Left by a stop that ran on the I/O thread; it has ended or is ending.
        if (m_ioThread.get_id() == boost::this_thread::get_id())
        {
            m_ioThread.detach();
        }
        else
        {
            m_ioThread.join();
        }
    }
    if (m_ioService.stopped())
    {
        m_ioService.restart();
    }
    m_stopRequested = false;
    m_running = true;
    m_ioThread = boost::thread(&IoControllerClient::ioThread, this);
    m_ioService.post([this] { connect_start(); });
    SCO_LOG(kComponent, TRACE) << "IO started";
}

void IoControllerClient::stop()
{
    SCO_LOG(kComponent, TRACE) << "Stopping IO";
    // Before anything ends the connection: the I/O thread that meets its end
    // must not connect again.
    m_stopRequested = true;
    {
        // Counted before the receiver hears of the end. A write under way on
        // the I/O thread counts each step it hands over under this lock, and
        // makes none after it.
        std::lock_guard<std::mutex> lock(m_socketMutex);
        if (noteUnacknowledged())
        {
            resetOnCount();
        }
    }
    setConnected(false, boost::system::error_code(ESHUTDOWN, boost::system::system_category()));

    {
        // A write blocked on a peer that does not read holds the I/O thread;
        // shutting the socket down releases it. Only the system call is made
        // here. On a connection to be reset it lets out no more than the
        // peer's window already allowed.
        std::lock_guard<std::mutex> lock(m_socketMutex);
        if (m_socket.is_open())
        {
            ::shutdown(m_socket.native_handle(), SHUT_RDWR);
        }
    }

    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_cancelConfirmed = false;
    }
    std::size_t cancelled = 0;
    std::shared_ptr<std::size_t> cancelledOnIo = std::make_shared<std::size_t>(0);
    const bool done = runOnIoThreadAndWait([this, cancelledOnIo] { closeAndCancel(*cancelledOnIo); },
                                           kStopCallTimeoutMs);
    if (done)
    {
        cancelled = *cancelledOnIo;
        if (cancelled > 0)
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (!m_cancelConfirmed)
            {
                SCO_LOG(kComponent, INFO) << "Wait for reconnect timer cancel signal";
                m_condition.wait_for(lock, std::chrono::milliseconds(kCancelConfirmTimeoutMs),
                                     [this] { return m_cancelConfirmed; });
            }
        }
    }
    SCO_LOG(kComponent, TRACE) << "Stopping IO: m_reconnectTimer.cancel() finished and canceled: " << cancelled
                               << " operations";

    m_ioService.stop();
    SCO_LOG(kComponent, TRACE) << "Stopping IO: ioService.stop() finished";
    m_ioThread.interrupt();
    SCO_LOG(kComponent, TRACE) << "Stopping IO: ioThread.interrupt() finished";
    try
    {
        if (m_ioThread.get_id() == boost::this_thread::get_id())
        {
            throw std::runtime_error("the I/O thread cannot wait for itself");
        }
        if (m_ioThread.joinable())
        {
            m_ioThread.join();
        }
        SCO_LOG(kComponent, TRACE) << "Stopping IO: m_ioThread.join() finished";
        m_running = false;
        if (!done)
        {
            // The I/O thread never took the call up; nothing else uses the socket now.
            std::size_t ignored = 0;
            closeAndCancel(ignored);
        }
        // The cancelled operations' completions still wait in the stopped
        // service, pointing into the read buffer: run them now (they see the
        // stop and do nothing), so that a later init may replace the buffer.
        m_ioService.restart();
        m_ioService.poll();
    }
    catch (const std::exception& e)
    {
        m_running = false;
        SCO_LOG(kComponent, ERROR) << "Unexpected exception caught in IoControllerClient stop: " << e.what();
    }
    SCO_LOG(kComponent, TRACE) << "IO stopped";
}

void IoControllerClient::closeAndCancel(std::size_t& cancelled)
{
    {
        std::lock_guard<std::mutex> lock(m_socketMutex);
        if (m_socket.is_open())
        {
            // A reset decided when the stop began holds: the option stays
            // on the socket.
            boost::system::error_code ec;
            if (!noteUnacknowledged())
            {
                m_socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
            }
            if (ec && ec != boost::asio::error::not_connected)
            {
                SCO_LOG(kComponent, ERROR) << "Unexpected exception caught in IoControllerClient stop: shutdown: "
                                           << ec.message();
            }
            m_socket.close(ec);
            if (ec)
            {
                SCO_LOG(kComponent, ERROR) << "Unexpected exception caught in IoControllerClient stop: close: "
                                           << ec.message();
            }
        }
        ++m_connectionId;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_cancelConfirmed = false;
    }
    boost::system::error_code ec;
    cancelled = m_reconnectTimer.cancel(ec);
}

void IoControllerClient::recycleConnection(unsigned int seconds, boost::system::error_code error)
{
    const uint32_t delayMs = seconds * 1000u;
    if (m_running && !onIoThread())
    {
        // The socket is closed on the I/O thread, but the caller counts the link
        // as down from now on: a send right after this is refused, not written
        // to the connection being dropped.
        m_connected = false;
    }
    runOnIoThread([this, delayMs, error] { recycle(delayMs, error); });
}

bool IoControllerClient::send(const std::string& text)
{
    if (m_stopRequested)
    {
        SCO_LOG(kComponent, TRACE) << "Async send canceled due to request to stop";
        return false;
    }
    {
        // Counted for the connection it was accepted on: a new connection is
        // made (and its count begun) only while this one counts as down.
        std::lock_guard<std::mutex> lock(m_bytesMutex);
        if (!m_connected)
        {
            SCO_LOG(kComponent, TRACE) << "Async send canceled due to missing connection";
            return false;
        }
        m_acceptedBytes += text.size();
    }
    if (!m_quiet)
    {
        SCO_LOG(kComponent, TRACE) << "Async send called";
    }
    m_ioService.post([this, text] { write(text); });
    return true;
}

uint64_t IoControllerClient::acceptedBytes()
{
    std::lock_guard<std::mutex> lock(m_bytesMutex);
    return m_acceptedBytes;
}

uint64_t IoControllerClient::undeliveredBytes()
{
    std::lock_guard<std::mutex> lock(m_bytesMutex);
    const uint64_t acknowledged = m_writtenBytes - std::min(m_writtenBytes, m_unacknowledgedBytes);
    return m_acceptedBytes - std::min(m_acceptedBytes, acknowledged);
}

bool IoControllerClient::awaitAcknowledged(std::chrono::steady_clock::time_point deadline)
{
    for (;;)
    {
        {
            std::lock_guard<std::mutex> socketLock(m_socketMutex);
            if (!m_socket.is_open())
            {
                return false;
            }
            const int fd = m_socket.native_handle();
            int queued = 0;
            int unsent = 0;
            tcp_info info{};
            socklen_t length = sizeof(info);
            if (::ioctl(fd, TIOCOUTQ, &queued) != 0 || ::ioctl(fd, SIOCOUTQNSD, &unsent) != 0 ||
                ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0)
            {
                return false;
            }
            // A peer that reset or closed the connection acknowledges nothing
            // more, nor one whose route no longer answers: a resend is due.
            if ((info.tcpi_state != TCP_ESTABLISHED && info.tcpi_state != TCP_CLOSE_WAIT) ||
                info.tcpi_retransmits > 0 || info.tcpi_backoff > 0)
            {
                return false;
            }
            // Only what was sent is waited for: the reset takes back what the
            // system still holds, and a write the peer's full window holds up
            // gets no further meanwhile.
            std::lock_guard<std::mutex> bytesLock(m_bytesMutex);
            if (queued == unsent && (unsent > 0 || m_writtenBytes >= m_acceptedBytes))
            {
                return true;
            }
        }
        // The system tells of no acknowledgement as it comes: looked at again shortly.
        if (std::chrono::steady_clock::now() >= deadline)
        {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

bool IoControllerClient::noteUnacknowledged()
{
    if (!m_socket.is_open())
    {
        return false;
    }
    if (m_resetAtCount)
    {
        return true;
    }
    // Sent and not acknowledged, also after a reset.
    int queued = 0;
    if (::ioctl(m_socket.native_handle(), TIOCOUTQ, &queued) == 0 && queued >= 0)
    {
        std::lock_guard<std::mutex> lock(m_bytesMutex);
        m_unacknowledgedBytes = static_cast<uint64_t>(queued);
    }
    if (m_resetUnacknowledged && queued > 0)
    {
        // Decided on the count the owner is told: a close now drops what is
        // queued and answers the peer with a reset.
        const linger abortive{1, 0};
        if (::setsockopt(m_socket.native_handle(), SOL_SOCKET, SO_LINGER, &abortive, sizeof(abortive)) == 0)
        {
            return true;
        }
        SCO_LOG(kComponent, ERROR) << "Cannot reset the connection to " << hostPort() << ": " << std::strerror(errno);
    }
    return false;
}

void IoControllerClient::resetOnCount()
{
    // Now, not at the close: what the system still holds would go out while
    // the stop goes on, as the peer's window opens, and reach the peer though
    // counted as not. Disconnecting drops it and answers the peer with a
    // reset; the socket stays for the I/O thread to close. Made as a plain
    // system call: the kernel orders it with the I/O thread's read, while a
    // thread checker that sees connect() takes it for a new descriptor and
    // stalls the stop looking up the race it reports.
    sockaddr unspecified{};
    unspecified.sa_family = AF_UNSPEC;
    if (::syscall(SYS_connect, m_socket.native_handle(), &unspecified, sizeof(unspecified)) == 0)
    {
        m_resetAtCount = true;
        return;
    }
    SCO_LOG(kComponent, ERROR) << "Cannot reset the connection to " << hostPort() << ": " << std::strerror(errno);
}

bool IoControllerClient::getConnectionStatus()
{
    return m_connected;
}

void IoControllerClient::setConnected(bool connected, const boost::system::error_code& error)
{
    m_connected = connected;
    if (m_receiver == nullptr)
    {
        return;
    }
    try
    {
        m_receiver->notifyConnection(connected);
        m_receiver->notifyConnection(connected, error);
    }
    catch (const std::exception& e)
    {
        SCO_LOG(kComponent, ERROR) << "Unexpected exception caught in IoControllerClient receiver: " << e.what();
    }
    catch (...)
    {
        SCO_LOG(kComponent, ERROR) << "Unexpected exception caught in IoControllerClient receiver";
    }
}

std::string IoControllerClient::hostPort() const
{
    return m_host + ":" + std::to_string(m_port);
}

bool IoControllerClient::onIoThread()
{
    return m_ioService.get_executor().running_in_this_thread();
}

void IoControllerClient::runOnIoThread(const std::function<void()>& fn)
{
    if (m_running && !onIoThread())
    {
        m_ioService.post(fn);
    }
    else
    {
        fn();
    }
}

bool IoControllerClient::runOnIoThreadAndWait(const std::function<void()>& fn, uint32_t timeoutMs)
{
    if (!m_running || onIoThread())
    {
        fn();
        return true;
    }
    return IoThreadCall::runAndWait(m_ioService, fn, std::chrono::milliseconds(timeoutMs));
}

void IoControllerClient::connect_start()
{
    if (m_stopRequested)
    {
        return;
    }
    boost::system::error_code ec;
    boost::asio::ip::tcp::resolver resolver(m_ioService);
    const boost::asio::ip::tcp::resolver::results_type results = resolver.resolve(
        m_host, std::to_string(m_port), boost::asio::ip::tcp::resolver::address_configured, ec);
    if (ec || results.empty())
    {
        SCO_LOG(kComponent, ERROR) << "Couldn't find a Server with address " << hostPort() << " ("
                                   << (ec ? ec.message() : std::string("no address")) << ")";
        SCO_LOG(kComponent, ERROR) << "Error when validating connection (no connection) " << hostPort();
        closeSocket(false);
        if (!m_stopRequested)
        {
            armReconnectTimer(m_reconnectDelayMs);
        }
        return;
    }

    // Only the first address is tried.
    const boost::asio::ip::tcp::endpoint endpoint = results.begin()->endpoint();
    uint64_t connectionId = 0;
    {
        std::lock_guard<std::mutex> lock(m_socketMutex);
        if (m_socket.is_open())
        {
            m_socket.close(ec);
            ++m_connectionId;
        }
        m_socket.open(endpoint.protocol(), ec);
        m_resetAtCount = false;
        connectionId = m_connectionId;
    }
    if (ec)
    {
        connect_complete(connectionId, ec);
        return;
    }
    m_socket.async_connect(endpoint, boost::bind(&IoControllerClient::connect_complete, this, connectionId,
                                                 boost::asio::placeholders::error));
}

void IoControllerClient::connect_complete(uint64_t connectionId, const boost::system::error_code& error)
{
    if (error == boost::asio::error::operation_aborted)
    {
        SCO_LOG(kComponent, INFO) << "Connect aborted to " << hostPort();
        setConnected(false, error);
        return;
    }
    if (connectionId != m_connectionId)
    {
        SCO_LOG(kComponent, TRACE) << "Ignoring the outcome of an earlier connect to " << hostPort();
        return;
    }
    if (!error)
    {
        if (m_stopRequested)
        {
            closeSocket(false);
            return;
        }
        SCO_LOG(kComponent, TRACE) << "Async connect succeeded to " << hostPort();
        if (m_keepAlive && !m_keepAlive->apply(m_socket))
        {
            SCO_LOG(kComponent, WARNING) << "Keep-alive not set on the connection to " << hostPort() << ": "
                                         << std::strerror(errno);
        }
        {
            std::lock_guard<std::mutex> lock(m_bytesMutex);
            m_acceptedBytes = 0;
            m_writtenBytes = 0;
            m_unacknowledgedBytes = 0;
        }
        // Bytes of a message cut off with the previous connection must not stand
        // in front of the first message of this one.
        m_streamBuf->consume(m_streamBuf->size());
        setConnected(true, boost::system::error_code());
        read();
        return;
    }
    SCO_LOG(kComponent, ERROR) << "Error in connect to " << hostPort() << " : " << error.message();
    closeSocket(false);
    if (!m_stopRequested)
    {
        armReconnectTimer(m_reconnectDelayMs);
    }
    setConnected(false, error);
}

void IoControllerClient::connectTimeout(const boost::system::error_code& error)
{
    if (error == boost::asio::error::operation_aborted)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        SCO_LOG(kComponent, TRACE) << "Connect Timer canceled, OK";
        m_cancelConfirmed = true;
        m_condition.notify_one();
        return;
    }
    if (error)
    {
        SCO_LOG(kComponent, ERROR) << "ConnectTimer error " << error.message();
        return;
    }
    if (!m_stopRequested)
    {
        connect_start();
    }
}

void IoControllerClient::armReconnectTimer(uint32_t delayMs)
{
    boost::system::error_code ec;
    m_reconnectTimer.expires_from_now(boost::posix_time::milliseconds(delayMs), ec);
    m_reconnectTimer.async_wait(
        boost::bind(&IoControllerClient::connectTimeout, this, boost::asio::placeholders::error));
}

void IoControllerClient::closeSocket(bool logErrors)
{
    std::lock_guard<std::mutex> lock(m_socketMutex);
    if (m_socket.is_open())
    {
        boost::system::error_code ec;
        if (!noteUnacknowledged())
        {
            m_socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
        }
        if (ec && logErrors)
        {
            SCO_LOG(kComponent, ERROR) << "Error in shutdown: " << NetworkText::errorCode(ec);
        }
        m_socket.close(ec);
        if (ec && logErrors)
        {
            SCO_LOG(kComponent, ERROR) << "Error in close: " << NetworkText::errorCode(ec);
        }
    }
    ++m_connectionId;
}

void IoControllerClient::recycle(uint32_t delayMs, const boost::system::error_code& error)
{
    SCO_LOG(kComponent, TRACE) << "Close handler called";
    closeSocket(true);
    if (!m_stopRequested)
    {
        armReconnectTimer(delayMs);
    }
    setConnected(false, error);
}

void IoControllerClient::read()
{
    if (m_stopRequested)
    {
        SCO_LOG(kComponent, TRACE) << "Connect handler canceled due to request to stop";
        return;
    }
    const auto handler = boost::bind(&IoControllerClient::input, this, m_connectionId,
                                     boost::asio::placeholders::error, boost::asio::placeholders::bytes_transferred);
    switch (m_readMode)
    {
    case READ_MODE_RAW:
        SCO_LOG(kComponent, TRACE) << "Async read handler called for raw mode. Transfer exactly: "
                                   << m_receiver->m_rawReadSize << " bytes";
        boost::asio::async_read(m_socket, *m_streamBuf, boost::asio::transfer_exactly(m_receiver->m_rawReadSize),
                                handler);
        break;
    case READ_MODE_RAW_PACKET_STREAM:
        if (!m_quiet)
        {
            SCO_LOG(kComponent, TRACE) << "Async read handler called for raw packet stream mode";
        }
        m_socket.async_read_some(m_streamBuf->prepare(kPacketStreamReadSize), handler);
        break;
    default:
        if (!m_quiet)
        {
            SCO_LOG(kComponent, TRACE) << "Async read until handler called for " << hostPort()
                                       << " read until delimeter: " << NetworkText::hex(m_delimiter);
        }
        boost::asio::async_read_until(m_socket, *m_streamBuf, m_delimiter, handler);
        break;
    }
}

void IoControllerClient::input(uint64_t connectionId, const boost::system::error_code& error, std::size_t bytes)
{
    if (error == boost::asio::error::operation_aborted)
    {
        SCO_LOG(kComponent, ERROR) << "Read aborted, " << hostPort();
        return;
    }
    if (connectionId != m_connectionId)
    {
        // Completed just before its socket was closed: not for this connection.
        SCO_LOG(kComponent, TRACE) << "Ignoring input of an earlier connection to " << hostPort();
        return;
    }
    const boost::system::error_code noBufferSpace(ENOBUFS, boost::system::system_category());
    if (error == boost::asio::error::not_found)
    {
        // The buffer is full and still holds no delimiter.
        SCO_LOG(kComponent, ERROR) << "Message from " << hostPort() << " exceeds " << m_streamBuf->max_size()
                                   << " bytes without delimiter, ignoring input";
        m_streamBuf->consume(m_streamBuf->size());
        recycle(m_reconnectDelayMs, noBufferSpace);
        return;
    }
    if (error)
    {
        SCO_LOG(kComponent, ERROR) << "Error in input from " << hostPort() << " : " << error.message();
        recycle(m_reconnectDelayMs, error);
        return;
    }
    if (m_readMode == READ_MODE_RAW_PACKET_STREAM)
    {
        m_streamBuf->commit(bytes);
    }
    if (m_stopRequested)
    {
        SCO_LOG(kComponent, TRACE) << "Async input handler quit due to request to stop";
        return;
    }
    if (!m_quiet)
    {
        SCO_LOG(kComponent, TRACE) << "Async input handler called, mess_size= " << bytes
                                   << " buff_size= " << m_streamBuf->size();
    }
    if (m_readMode == READ_MODE_TEXT && bytes > kMaxMessageSize)
    {
        SCO_LOG(kComponent, WARNING) << "Don't have enough space for incoming message, ignoring input. Message size: "
                                     << bytes;
        m_streamBuf->consume(bytes);
        recycle(m_reconnectDelayMs, noBufferSpace);
        return;
    }
    deliver(bytes);
    read();
}

void IoControllerClient::deliver(std::size_t bytes)
{
    std::vector<char> block(bytes);
    if (!m_quiet)
    {
        SCO_LOG(kComponent, TRACE) << "Streambuf size before sgetn: " << m_streamBuf->size();
    }
    const std::streamsize taken = m_streamBuf->sgetn(block.data(), static_cast<std::streamsize>(bytes));
    if (!m_quiet)
    {
        SCO_LOG(kComponent, TRACE) << "Streambuf size after sgetn: " << m_streamBuf->size();
        SCO_LOG(kComponent, TRACE) << "Copy data from streamBuf. No of bytes=" << taken;
    }
    try
    {
        if (m_readMode == READ_MODE_TEXT)
        {
            std::string message(block.data(), static_cast<std::size_t>(taken));
            if (m_trim)
            {
                message = NetworkText::trimmed(message);
            }
            m_receiver->notifyMessage(message);
        }
        else
        {
            m_receiver->notifyRawData(reinterpret_cast<const signed char*>(block.data()), static_cast<int>(taken));
        }
    }
    catch (const std::exception& e)
    {
        SCO_LOG(kComponent, ERROR) << "Unexpected exception caught in IoControllerClient receiver: " << e.what();
    }
    catch (...)
    {
        SCO_LOG(kComponent, ERROR) << "Unexpected exception caught in IoControllerClient receiver";
    }
}

void IoControllerClient::write(const std::string& text)
{
    if (m_stopRequested)
    {
        SCO_LOG(kComponent, TRACE) << "Write canceled due to request to stop";
        return;
    }
    if (!m_connected)
    {
        SCO_LOG(kComponent, TRACE) << "Write canceled due to missing connection";
        return;
    }
    if (!m_quiet)
    {
        SCO_LOG(kComponent, TRACE) << "Write handler called";
    }
    boost::system::error_code ec;
    // Handed to the system in steps, each counted with the bytes it took
    // under the lock the stop takes to count what the peer has not
    // acknowledged: the count and the written total then always agree, also
    // while a write waits on a peer that does not read. A step after the
    // stop's count would add bytes the count cannot see: none is made.
    std::size_t offset = 0;
    while (offset < text.size())
    {
        int fd = -1;
        {
            std::lock_guard<std::mutex> lock(m_socketMutex);
            if (m_stopRequested)
            {
                SCO_LOG(kComponent, TRACE) << "Write canceled due to request to stop";
                return;
            }
            if (!m_socket.is_open())
            {
                ec = boost::asio::error::bad_descriptor;
                break;
            }
            fd = m_socket.native_handle();
            const ssize_t sent =
                ::send(fd, text.data() + offset, text.size() - offset, MSG_DONTWAIT | MSG_NOSIGNAL);
            const int error = errno;
            if (sent > 0)
            {
                offset += static_cast<std::size_t>(sent);
                std::lock_guard<std::mutex> bytesLock(m_bytesMutex);
                m_writtenBytes += static_cast<uint64_t>(sent);
                continue;
            }
            if (sent < 0 && error == EINTR)
            {
                continue;
            }
            if (sent == 0 || (error != EAGAIN && error != EWOULDBLOCK))
            {
                ec = boost::system::error_code(sent == 0 ? EPIPE : error, boost::system::system_category());
                break;
            }
        }
        // No room: waited for outside the lock, so that a stop may count and
        // end the connection meanwhile. Its shutdown wakes the wait; the
        // period only bounds one that a reset leaves asleep.
        pollfd room{fd, POLLOUT, 0};
        ::poll(&room, 1, kWriteRoomWaitMs);
    }
    if (ec)
    {
        SCO_LOG(kComponent, ERROR) << "Error writing to socket: " << NetworkText::errorCode(ec);
    }
}

void IoControllerClient::ioThread()
{
    SCO_LOG(kComponent, TRACE) << "IO service thread started";
    for (;;)
    {
        try
        {
            m_ioService.run();
            SCO_LOG(kComponent, TRACE) << "IO service thread post run";
            return;
        }
        catch (const boost::thread_interrupted&)
        {
            SCO_LOG(kComponent, TRACE) << "IoControllerClient thread was stopped";
            return;
        }
        catch (const std::exception& e)
        {
            SCO_LOG(kComponent, ERROR) << "Unexpected exception caught in IoControllerClient thread: " << e.what();
        }
        catch (...)
        {
            SCO_LOG(kComponent, ERROR) << "Unexpected exception caught in IoControllerClient thread: unknown exception";
        }
        // A handler that threw must not end the link for good.
        if (m_ioService.stopped())
        {
            return;
        }
    }
}

} // namespace sco
} // namespace zarn
