#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <boost/asio/deadline_timer.hpp>
#include <boost/asio/io_service.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/system/error_code.hpp>
#include <boost/optional.hpp>
#include <boost/thread/thread.hpp>

#include "LibUtilities/Source/Network/TcpKeepAlive.h"

namespace zarn {
namespace sco {

// The station's TCP client: connects to one host and port, hands what it
// receives to its owner's Receiver, sends text on request and reconnects
// whenever the connection cannot be made or breaks. One event loop and one I/O
// thread per client; every socket and timer operation runs on that thread.
class IoControllerClient
{
public:
    // Owner's callbacks, called on the I/O thread (the connection notices of
    // stop and of a recycle asked for from another thread excepted).
    class Receiver
    {
    public:
        // Text mode: one message, the delimiter included unless trimmed away.
        virtual void notifyMessage(const std::string& message) = 0;
        // Raw modes: one block; the bytes are valid only during the call.
        virtual void notifyRawData(const signed char* data, int length)
        {
            (void)data;
            (void)length;
        }
        virtual void notifyConnection(bool connected) { (void)connected; }
        virtual void notifyConnection(bool connected, const boost::system::error_code& error)
        {
            (void)connected;
            (void)error;
        }

        // Bytes per read in raw mode, written by initRaw.
        uint32_t m_rawReadSize = 0;

    protected:
        ~Receiver() = default;
    };

    enum ReadMode : int32_t
    {
        READ_MODE_TEXT = 0,
        READ_MODE_RAW = 1,
        READ_MODE_RAW_PACKET_STREAM = 2
    };

    static const uint32_t kMaxMessageSize = 10240;
    static const uint32_t kPacketStreamReadSize = 1024;
    static const uint32_t kDefaultReconnectDelayMs = 5000;

    // quiet leaves out the per-message trace lines. reconnectDelayMs is the wait
    // after a failed resolve, a failed connect, a read error or an over-long
    // message before the next attempt.
    explicit IoControllerClient(bool quiet = false, uint32_t reconnectDelayMs = kDefaultReconnectDelayMs);
    virtual ~IoControllerClient();
    IoControllerClient(const IoControllerClient&) = delete;
    IoControllerClient& operator=(const IoControllerClient&) = delete;

    virtual bool init(unsigned short port, Receiver* receiver, std::string host, std::string delimiter, bool trim);
    // Probes every later connection, so that one whose peer has gone is found
    // while the link is quiet; taken by the next connection made.
    void setKeepAlive(const TcpKeepAlive& keepAlive);
    // A connection this client ends itself (stop, recycle, a read error)
    // while its peer's system has not acknowledged all that was written is
    // reset instead of closed in order: the system then drops the bytes it
    // has not sent yet rather than sending them on later, so that the owner
    // may take them as never delivered.
    void setResetUnacknowledgedOnClose(bool reset);
    virtual bool initRaw(unsigned short port, Receiver* receiver, std::string host, unsigned int size);
    virtual bool initRawPacketStream(unsigned short port, Receiver* receiver, std::string host);
    virtual void start();
    virtual void stop();
    // Closes the connection, reconnects after the given delay (unless stopping)
    // and reports the disconnection with the given error.
    virtual void recycleConnection(unsigned int seconds, boost::system::error_code error);
    // True when the text was handed to the I/O thread; false when dropped.
    virtual bool send(const std::string& text);
    virtual bool getConnectionStatus();
    // Bytes that send accepted since the current (or last) connection was
    // made. Read with undeliveredBytes when the connection has ended: the
    // bytes up to acceptedBytes() - undeliveredBytes() reached the peer's
    // system, the rest may never have.
    uint64_t acceptedBytes();
    // Of the bytes accepted for the connection that ended last, those not
    // written to it and those its peer's system had not acknowledged when it
    // ended.
    uint64_t undeliveredBytes();
    // Waits until the peer's system has acknowledged every byte sent on the
    // open connection, and every byte that send accepted has been written
    // unless the peer's window holds the writes up; false at the deadline, or
    // at once when the connection has ended or is ending or a resend is due.
    // A reset takes back only bytes not yet sent: one sent whose
    // acknowledgement the peer's system holds back (for want of a reply)
    // still reaches a peer that is there.
    bool awaitAcknowledged(std::chrono::steady_clock::time_point deadline);
    // Stores the flag and tells the receiver (both notifications, in order).
    void setConnected(bool connected, const boost::system::error_code& error);

private:
    // Stores the read mode and the peer; false, storing nothing, while it runs.
    bool setTarget(ReadMode mode, unsigned short port, Receiver* receiver, const std::string& host);
    std::string hostPort() const;
    bool onIoThread();
    // Runs fn on the I/O thread when it runs and this is another thread, else
    // at once. The waiting form gives up after timeoutMs when the thread has not
    // taken fn up by then (fn is then never run there) and returns false.
    void runOnIoThread(const std::function<void()>& fn);
    bool runOnIoThreadAndWait(const std::function<void()>& fn, uint32_t timeoutMs);
    void closeAndCancel(std::size_t& cancelled);
    void connect_start();
    void connect_complete(uint64_t connectionId, const boost::system::error_code& error);
    void connectTimeout(const boost::system::error_code& error);
    void armReconnectTimer(uint32_t delayMs);
    void closeSocket(bool logErrors);
    // Counts what the open socket's peer has not acknowledged and, when asked
    // to, makes a later close a reset if that is anything; the caller holds
    // the socket mutex. True when the close is to be a reset. A connection
    // the stop reset keeps the count taken then.
    bool noteUnacknowledged();
    // Resets the connection at once, on the count just taken; the caller
    // holds the socket mutex.
    void resetOnCount();
    void recycle(uint32_t delayMs, const boost::system::error_code& error);
    void read();
    void input(uint64_t connectionId, const boost::system::error_code& error, std::size_t bytes);
    void deliver(std::size_t bytes);
    void write(const std::string& text);
    void ioThread();

    std::atomic<int32_t> m_readMode;
    std::string m_host;
    unsigned short m_port;
    boost::asio::io_service m_ioService;
    boost::asio::ip::tcp::socket m_socket;
    // Bounded: no peer can make it grow past one message and its delimiter.
    std::unique_ptr<boost::asio::streambuf> m_streamBuf;
    boost::asio::deadline_timer m_reconnectTimer;
    std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_cancelConfirmed;
    std::shared_ptr<boost::asio::io_service::work> m_work;
    std::atomic<bool> m_connected;
    std::string m_delimiter;
    bool m_trim;
    const bool m_quiet;
    std::atomic<bool> m_stopRequested;
    Receiver* m_receiver;
    boost::thread m_ioThread;
    std::atomic<bool> m_running;
    // True only while the last init of any form succeeded: start refuses otherwise.
    bool m_initialized;
    const uint32_t m_reconnectDelayMs;
    // Guards opening and closing the socket against a shutdown from stop(),
    // which must release a write blocked on a peer that does not read, and
    // each step of a write against the stop's count.
    std::mutex m_socketMutex;
    // Changes whenever the socket is closed: completions of an older socket
    // are not taken for the current one.
    uint64_t m_connectionId;
    boost::optional<TcpKeepAlive> m_keepAlive;
    // The current connection's bytes, guarded by m_bytesMutex: accepted by
    // send, written whole, and not acknowledged when it ended.
    std::mutex m_bytesMutex;
    uint64_t m_acceptedBytes;
    uint64_t m_writtenBytes;
    uint64_t m_unacknowledgedBytes;
    std::atomic<bool> m_resetUnacknowledged;
    // The stop reset the open socket's connection on its count; guarded by
    // m_socketMutex.
    bool m_resetAtCount;
};

} // namespace sco
} // namespace zarn
