/*
 * Serves one accepted TCP client for IoControllerServerMultipleClients. start fixes the read mode
 * from the config and arms the first read. Each completed read runs in m_strand, hands a delimited
 * message, a fixed-size chunk or a stream block to the data handler, and arms the next read.
 * Writes are either blocking writes posted to the io_service under m_writeMutex, or async writes
 * run in the strand. stop gets the socket closed in the strand without deadlocking on a blocked
 * write, and reportEnd tells the server once that the connection has ended.
 */
#include "LibUtilities/Source/Network/Connection.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <chrono>
#include <vector>

#include <boost/asio/error.hpp>
#include <boost/asio/placeholders.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <boost/bind/bind.hpp>

#include "LibLogger/Source/Logger.h"
#include "LibUtilities/Source/Network/IoThreadCall.h"
#include "LibUtilities/Source/Network/NetworkText.h"

namespace zarn {
namespace sco {

namespace {

const char* const kComponent = "Connection";

} // namespace

// The streambuf's maximum size bounds how much a single read may buffer. m_mode starts as enum
// value 0 until start copies in the configured mode.
Connection::Connection(IoControllerServerMultipleClients* server, boost::asio::io_service& ioService)
    : m_server(server)
    , m_ioService(ioService)
    , m_strand(ioService)
    , m_tcpSocket(ioService)
    , m_mode(static_cast<IoControllerServerMultipleClients::DataMode>(0))
    , m_trimData(false)
    , m_quickAck(false)
    , m_stopped(false)
    , m_closed(false)
    , m_endReported(false)
    , m_streamBuf(new boost::asio::streambuf(kMaxMessageSize))
    , m_readHeld(false)
    , m_readWaiting(false)
{
}

// Closes only a socket that is still open, and passes an error_code so the destructor cannot
// throw.
Connection::~Connection()
{
    boost::system::error_code ec;
    if (m_tcpSocket.is_open())
    {
        m_tcpSocket.close(ec);
    }
}

boost::asio::ip::tcp::socket& Connection::getTcpSocket()
{
    return m_tcpSocket;
}

// The address and UUID texts are guarded by m_textMutex because other threads may read them while
// start or the server sets them.
std::string Connection::getClientIpAddress() const
{
    std::lock_guard<std::mutex> lock(m_textMutex);
    return m_clientIpAddress;
}

std::string Connection::getConnectionUUID() const
{
    std::lock_guard<std::mutex> lock(m_textMutex);
    return m_connectionUUID;
}

void Connection::setConnectionUUID(const std::string& uuid)
{
    std::lock_guard<std::mutex> lock(m_textMutex);
    m_connectionUUID = uuid;
}

void Connection::setConnectionDataHandler(boost::shared_ptr<ConnectionDataHandler> handler)
{
    m_dataHandler = handler;
}

// Needs the data handler set and the socket accepted. Every false return leaves no read armed.
bool Connection::start(const IoControllerServerMultipleClients::IoControllerServerConfig& config)
{
    SCO_LOG(kComponent, INFO) << "Starting connection with UUID: " << getConnectionUUID();
    if (!m_dataHandler)
    {
        SCO_LOG(kComponent, ERROR) << "No message handler set for this connection";
        return false;
    }
    m_mode = config.mode;
    m_quickAck = config.quickAck;

    boost::system::error_code ec;
    // remote_endpoint fails if the client has already gone away; this is reported as a failed
    // start.
    const boost::asio::ip::tcp::endpoint peer = m_tcpSocket.remote_endpoint(ec);
    if (ec)
    {
        SCO_LOG(kComponent, ERROR) << "Cannot read the client's address: " << ec.message();
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_textMutex);
        m_clientIpAddress = peer.address().to_string();
    }

    switch (m_mode)
    {
    case IoControllerServerMultipleClients::MODE_DELIMITER:
        if (!config.delimiter || config.delimiter->empty())
        {
            SCO_LOG(kComponent, ERROR)
                << "Data mode set to use delimiter but no delimiter is set in IoControllerServerConfig";
            SCO_LOG(kComponent, ERROR) << "Incomplete configuration for the specified listening mode";
            return false;
        }
        m_delimiter = *config.delimiter;
        m_trimData = config.trimData;
        // Room for the longest message and its delimiter, and no more.
        m_streamBuf.reset(new boost::asio::streambuf(kMaxMessageSize + m_delimiter.size()));
        break;
    case IoControllerServerMultipleClients::MODE_CHUNKS:
        if (!config.chunkSize)
        {
            SCO_LOG(kComponent, ERROR)
                << "Data mode set to use chunk size but no default chunk size in IoControllerServerConfig";
            SCO_LOG(kComponent, ERROR) << "Incomplete configuration for the specified listening mode";
            return false;
        }
        // The chunk size is kept on the data handler, and read fetches it anew for each chunk.
        m_dataHandler->chunkSize = *config.chunkSize;
        break;
    case IoControllerServerMultipleClients::MODE_STREAM:
        break;
    default:
        SCO_LOG(kComponent, ERROR) << "No valid listening mode specified";
        return false;
    }
    // Armed here, not in the strand: no other thread can reach the socket before
    // the server publishes the connection, and an owner's write cannot meet the
    // first read setting the socket up.
    read();
    return true;
}

bool Connection::send(const std::string& text)
{
    boost::shared_ptr<Connection> self = shared_from_this();
    // Posted to the io_service, not the strand, so the blocking write runs on some pool thread and
    // is not ordered with reads. The result is always true; a write error is only logged.
    m_ioService.post([self, text] { self->write(text); });
    return true;
}

void Connection::write(std::string text)
{
    // m_writeMutex serialises the blocking writes and lets stop and close notice a write that is
    // stuck.
    std::lock_guard<std::mutex> lock(m_writeMutex);
    boost::system::error_code ec;
    boost::asio::write(m_tcpSocket, boost::asio::buffer(text), ec);
    if (ec)
    {
        SCO_LOG(kComponent, ERROR) << "Error writing to socket: " << ec.category().name() << ":" << ec.value();
    }
}

void Connection::writeAsync(const std::shared_ptr<const std::string>& text,
                            const std::function<void(const boost::system::error_code&)>& done)
{
    const boost::shared_ptr<Connection> self = shared_from_this();
    // dispatch runs at once when already inside the strand, so the closed and stopped test and the
    // start of async_write are ordered against close.
    m_strand.dispatch([self, text, done]() {
        if (self->m_closed || self->m_stopped)
        {
            done(boost::asio::error::operation_aborted);
            return;
        }
        boost::asio::async_write(self->m_tcpSocket, boost::asio::buffer(*text),
                                 self->m_strand.wrap([self, text, done](const boost::system::error_code& ec, std::size_t) {
                                     if (ec && ec != boost::asio::error::operation_aborted)
                                     {
                                         SCO_LOG(kComponent, ERROR) << "Error writing to socket: " << ec.category().name()
                                                                    << ":" << ec.value();
                                     }
                                     // done receives every outcome, including operation_aborted
                                     // when close cancels the write; only the other errors are
                                     // logged.
                                     done(ec);
                                 }));
    });
}

void Connection::holdReading()
{
    // Only sets the flag: a read already armed still completes, and readHandler then parks instead
    // of arming the next one.
    std::lock_guard<std::mutex> lock(m_readMutex);
    m_readHeld = true;
}

void Connection::resumeReading()
{
    {
        std::lock_guard<std::mutex> lock(m_readMutex);
        m_readHeld = false;
        if (!m_readWaiting)
        {
            return; // the read completion has not looked yet and reads on itself
        }
        m_readWaiting = false;
    }
    const boost::shared_ptr<Connection> self = shared_from_this();
    // The parked read restarts in the strand, unless the connection was closed or stopped in the
    // meantime.
    m_strand.post([self]() {
        if (!self->m_closed && !self->m_stopped)
        {
            self->read();
        }
    });
}

void Connection::stop()
{
    // A read that ends from now on was ended here, not by the client.
    m_stopped = true;
    if (m_closed)
    {
        return;
    }
    // Inside the strand, close runs directly, because posting it and waiting would wait on this
    // very thread.
    if (m_strand.running_in_this_thread())
    {
        close();
        return;
    }
    {
        // A write blocked on a client that does not read (perhaps inside the
        // data handler, holding up the strand) holds m_writeMutex.
        std::unique_lock<std::mutex> writeLock(m_writeMutex, std::try_to_lock);
        if (!writeLock.owns_lock())
        {
            shutdownSocket();
        }
    }
    const boost::shared_ptr<Connection> self = shared_from_this();
    if (m_ioService.get_executor().running_in_this_thread())
    {
        // Waiting here could hold the very pool thread the strand needs.
        m_strand.post([self] { self->close(); });
        return;
    }
    // From any other thread, stop waits up to kCloseWaitMs for close to run in the strand.
    if (!IoThreadCall::runAndWait(m_strand, [self] { self->close(); }, std::chrono::milliseconds(kCloseWaitMs)))
    {
        // No pool thread took the close up: the client is let go now, the socket
        // itself is closed with the connection.
        SCO_LOG(kComponent, WARNING) << "Close of connection with UUID " << getConnectionUUID()
                                     << " did not run in time, shutting its socket down";
        shutdownSocket();
        // Marking the connection closed keeps later writeAsync calls and read restarts from
        // running; the destructor closes the descriptor.
        m_closed = true;
    }
}

void Connection::finishReading()
{
    // Shuts both directions down without closing, so pending reads end and the usual error path in
    // handleError runs.
    shutdownSocket();
}

void Connection::close()
{
    // Holding m_writeMutex through the close keeps a blocking write from using the socket while it
    // is being closed.
    std::unique_lock<std::mutex> writeLock(m_writeMutex, std::try_to_lock);
    if (!writeLock.owns_lock())
    {
        // Shutting the socket down releases a blocked write.
        shutdownSocket();
        writeLock.lock();
    }
    // m_socketMutex keeps shutdownSocket from calling ::shutdown on a descriptor that is being
    // closed here.
    std::lock_guard<std::mutex> lock(m_socketMutex);
    if (m_tcpSocket.is_open())
    {
        boost::system::error_code ec;
        m_tcpSocket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
        // not_connected is expected when the client has already left, so it is not logged.
        if (ec && ec != boost::asio::error::not_connected)
        {
            SCO_LOG(kComponent, ERROR) << "Error in shutdown: " << ec.message();
        }
        m_tcpSocket.close(ec);
        if (ec)
        {
            SCO_LOG(kComponent, ERROR) << "Error in close: " << ec.message();
        }
    }
    m_closed = true;
}

void Connection::shutdownSocket()
{
    std::lock_guard<std::mutex> lock(m_socketMutex);
    // Uses ::shutdown on the raw descriptor, which leaves the socket object open but makes blocked
    // or pending reads and writes on it return.
    if (!m_closed && m_tcpSocket.is_open())
    {
        ::shutdown(m_tcpSocket.native_handle(), SHUT_RDWR);
    }
}

void Connection::read()
{
    if (m_quickAck)
    {
        // The system leaves this mode by itself (after a reply): set again for every read.
        const int on = 1;
        ::setsockopt(m_tcpSocket.native_handle(), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof(on));
    }
    // The bound shared_ptr keeps the connection alive until the handler runs, and the strand wrap
    // orders the handler with closes and async writes.
    const auto handler =
        m_strand.wrap(boost::bind(&Connection::readHandler, shared_from_this(), boost::asio::placeholders::error,
                                  boost::asio::placeholders::bytes_transferred));
    switch (m_mode)
    {
    case IoControllerServerMultipleClients::MODE_DELIMITER:
        SCO_LOG(kComponent, TRACE) << "Async read in MODE_DELIMITER using message delimiter: "
                                   << NetworkText::hex(m_delimiter);
        boost::asio::async_read_until(m_tcpSocket, *m_streamBuf, m_delimiter, handler);
        break;
    case IoControllerServerMultipleClients::MODE_CHUNKS:
    {
        const uint32_t chunkSize = m_dataHandler->chunkSize;
        SCO_LOG(kComponent, TRACE) << "Async read in MODE_CHUNKS using chunk size: " << chunkSize << " bytes";
        if (chunkSize == 0 || chunkSize > kMaxMessageSize)
        {
            // 0 would deliver empty texts without end; more than the limit could
            // never be delivered.
            SCO_LOG(kComponent, ERROR) << "Invalid chunk size " << chunkSize << " (1 to " << kMaxMessageSize
                                       << " bytes), closing connection with UUID: " << getConnectionUUID();
            end();
            return;
        }
        boost::asio::async_read(m_tcpSocket, *m_streamBuf, boost::asio::transfer_exactly(chunkSize), handler);
        break;
    }
    case IoControllerServerMultipleClients::MODE_STREAM:
        SCO_LOG(kComponent, TRACE) << "Async read in MODE_STREAM";
        // Stream mode reads up to kStreamReadSize bytes into prepared space, which readHandler
        // must commit.
        m_tcpSocket.async_read_some(m_streamBuf->prepare(kStreamReadSize), handler);
        break;
    default:
        SCO_LOG(kComponent, FATAL) << "Invalid mode specified for Connection. No communication will take place.";
        break;
    }
}

void Connection::readHandler(const boost::system::error_code& error, uint32_t bytes)
{
    if (handleError(error))
    {
        return;
    }
    if (m_mode == IoControllerServerMultipleClients::MODE_STREAM)
    {
        // Only stream mode commits here, because read_until and async_read into a streambuf commit
        // the bytes themselves.
        m_streamBuf->commit(bytes);
    }
    SCO_LOG(kComponent, TRACE) << "Async readHandler called, message size: " << bytes
                               << ", buffer size: " << m_streamBuf->size();
    // bytes counts the delimiter too, so in delimiter mode the message text itself can be at most
    // kMaxMessageSize minus the delimiter length.
    if (bytes > kMaxMessageSize)
    {
        SCO_LOG(kComponent, DEBUG) << "Don't have enough space for incoming message, ignoring input. Message size: "
                                   << bytes;
        m_streamBuf->consume(m_streamBuf->size());
        end();
        return;
    }

    // Only bytes are taken. Data that read_until fetched past the delimiter stays in the buffer,
    // and the next read_until looks at it first.
    std::vector<char> block(bytes);
    const std::streamsize taken = m_streamBuf->sgetn(block.data(), static_cast<std::streamsize>(bytes));
    SCO_LOG(kComponent, TRACE) << "Copy data from streamBuf. No of bytes: " << taken;
    std::string data(block.data(), static_cast<std::size_t>(taken));
    if (m_trimData)
    {
        data = NetworkText::trimmed(data);
    }
    // An exception from the handler ends the connection instead of leaving it with no armed read.
    try
    {
        m_dataHandler->notifyData(data);
    }
    catch (const std::exception& e)
    {
        SCO_LOG(kComponent, ERROR) << "Unexpected exception caught in data handler of connection "
                                   << getConnectionUUID() << ": " << e.what();
        end();
        return;
    }
    catch (...)
    {
        SCO_LOG(kComponent, ERROR) << "Unexpected exception caught in data handler of connection "
                                   << getConnectionUUID();
        end();
        return;
    }
    {
        // This check shares m_readMutex with resumeReading. Either it sets m_readWaiting here, or
        // the hold was already lifted, so exactly one of the two arms the next read.
        std::lock_guard<std::mutex> lock(m_readMutex);
        if (m_readHeld)
        {
            m_readWaiting = true;
            return;
        }
    }
    read();
}

bool Connection::handleError(const boost::system::error_code& error)
{
    if (!error)
    {
        return false;
    }
    // After stop, any error is treated as an abort, and the end is not reported from here.
    if (error == boost::asio::error::operation_aborted || m_stopped)
    {
        SCO_LOG(kComponent, DEBUG) << "Read aborted";
        return true;
    }
    if (error == boost::asio::error::eof || error == boost::asio::error::connection_reset)
    {
        SCO_LOG(kComponent, DEBUG) << "Socket closed by client";
    }
    else if (error == boost::asio::error::not_found)
    {
        // The buffer is full and holds no delimiter.
        SCO_LOG(kComponent, ERROR) << "Message exceeds " << m_streamBuf->max_size()
                                   << " bytes without delimiter, closing connection with UUID: "
                                   << getConnectionUUID();
        // The partial message is discarded before the end of the connection is reported.
        m_streamBuf->consume(m_streamBuf->size());
    }
    else
    {
        SCO_LOG(kComponent, ERROR) << "Error in input: " << error.message();
    }
    reportEnd();
    return true;
}

void Connection::end()
{
    stop();
    reportEnd();
}

void Connection::reportEnd()
{
    // exchange lets the server hear of each connection once, whichever of end and handleError
    // reaches this point first.
    if (!m_endReported.exchange(true))
    {
        m_server->connectionClosed(getConnectionUUID());
    }
}

} // namespace sco
} // namespace zarn
