#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <boost/asio/io_service.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/system/error_code.hpp>

#include "LibUtilities/Source/Network/IoControllerServerMultipleClients.h"

namespace zarn {
namespace sco {

// One accepted client of the multi-client server: its socket, its UUID and
// address, and the read loop that cuts its byte stream into messages for the
// owner's data handler. Pending reads hold the connection alive. Reads, their
// completions and the close run in the connection's own strand: the socket is
// not safe for concurrent use.
class Connection : public boost::enable_shared_from_this<Connection>
{
public:
    static const uint32_t kMaxMessageSize = 10240;
    static const uint32_t kStreamReadSize = 1024;
    // How long stop() waits for the close to run in the strand.
    static constexpr uint32_t kCloseWaitMs = 1000;

    // One object per connection, installed by the server's owner.
    class ConnectionDataHandler
    {
    public:
        // MODE_CHUNKS: bytes per message, written by Connection::start.
        uint32_t chunkSize = 0;
        // One message, after framing and trimming; called on a pool thread.
        virtual void notifyData(const std::string& data) = 0;

    protected:
        ~ConnectionDataHandler() = default;
    };

    Connection(IoControllerServerMultipleClients* server, boost::asio::io_service& ioService);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    boost::asio::ip::tcp::socket& getTcpSocket();
    std::string getClientIpAddress() const;
    std::string getConnectionUUID() const;
    void setConnectionUUID(const std::string& uuid);
    void setConnectionDataHandler(boost::shared_ptr<ConnectionDataHandler> handler);

    // Takes over the framing settings and arms the first read; false when the
    // set-up is incomplete or the peer is already gone.
    bool start(const IoControllerServerMultipleClients::IoControllerServerConfig& config);
    // Posts a write of a copy of the text; always true.
    bool send(const std::string& text);
    // Writes the whole text, blocking the caller; errors are logged.
    void write(std::string text);
    // Writes the text without holding a thread, in the strand; done runs in
    // the strand once it is written or failed (errors are logged). A closed
    // connection reports operation_aborted.
    void writeAsync(const std::shared_ptr<const std::string>& text,
                    const std::function<void(const boost::system::error_code&)>& done);
    // From inside notifyData: the next message is not read until
    // resumeReading(), so a peer that sends faster than it is answered waits
    // in its own socket instead of in our memory.
    void holdReading();
    // Reads on after holdReading(); safe from any thread.
    void resumeReading();
    // Shuts the socket down and closes it in the strand; safe from any thread,
    // releases a write blocked on this socket. Another thread waits for the
    // close (bounded), a pool thread only posts it. Failures are logged, never raised.
    void stop();
    // Ends the connection from our side while what its peer's system has
    // received is still read to the end of stream: that system acknowledges
    // no later byte, it answers it with a reset. Safe from any thread.
    void finishReading();
    // Stops the connection and tells the server it has ended. The server
    // hears of a connection's end once, whether its owner or its read loop
    // ends it first.
    void end();

private:
    void read();
    void readHandler(const boost::system::error_code& error, uint32_t bytes);
    bool handleError(const boost::system::error_code& error);
    // In the strand only.
    void close();
    // Wakes a blocked write without touching the socket object's state.
    void shutdownSocket();
    void reportEnd();

    IoControllerServerMultipleClients* m_server;
    boost::asio::io_service& m_ioService;
    boost::asio::io_service::strand m_strand;
    boost::asio::ip::tcp::socket m_tcpSocket;
    mutable std::mutex m_textMutex; // UUID and address are read from any thread
    std::string m_connectionUUID;
    std::string m_clientIpAddress;
    IoControllerServerMultipleClients::DataMode m_mode;
    std::string m_delimiter;
    bool m_trimData;
    bool m_quickAck;
    std::atomic<bool> m_stopped;
    std::atomic<bool> m_closed; // nothing left for stop() to do
    std::atomic<bool> m_endReported;
    boost::shared_ptr<ConnectionDataHandler> m_dataHandler;
    std::unique_ptr<boost::asio::streambuf> m_streamBuf;
    std::mutex m_socketMutex; // opening state of the socket
    std::mutex m_writeMutex;  // one write at a time; close waits for it
    std::mutex m_readMutex;   // the two flags below
    bool m_readHeld;          // the handler holds the next read back
    bool m_readWaiting;       // a read completion found it held and armed nothing
};

} // namespace sco
} // namespace zarn
