#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <boost/asio/deadline_timer.hpp>
#include <boost/asio/io_service.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/thread.hpp>

#include "LibLogger/Source/Logger.h"
#include "LibUtilities/Source/Network/AllowedPeers.h"

namespace zarn {
namespace sco {

namespace pos {
class XmlMessage;
}

class ByteFeed;
class IoServiceWorkClass;
class TcpAcceptorStarter;

// The TCP server through which one peer program at a time exchanges XML
// messages with the station (the POS, the test interface). It keeps one active
// connection (a newly accepted peer replaces the previous one), cuts the byte
// stream into frames at a delimiter, hands each request to the owner's
// Receiver and answers it with an ack or a nak, and numbers the messages it
// sends on its own, expecting the peer's ack or nak within a time-out.
//
// Threads, from start on: one I/O thread runs every handler; one "Socket
// write timeout" worker runs the write time-out. Socket writes are synchronous
// under m_mutex.
class IoControllerServer
{
public:
    enum MessageFormat_t : int32_t
    {
        MESSAGE_FORMAT_XML = 0, // parsed, given to the receiver, answered
        MESSAGE_FORMAT_RAW = 1  // given as text to notifyMessage
    };

    // The owner's callbacks, called on the I/O thread (notifyConnection(false)
    // also on whichever thread closes the connection).
    class Receiver
    {
    public:
        enum Result : int32_t
        {
            RESULT_ACK = 0,
            RESULT_NAK = 1,
            RESULT_CLOSE_CONNECTION = 2,
            RESULT_RESTART = 3,
            RESULT_RESTART_TEST = 4,
            RESULT_RELAYED = 5
        };

        virtual Result operator()(const pos::XmlMessage& message) = 0;
        virtual void notifyMessage(const std::string& message) { (void)message; }
        // True after an accept, false on every close (also before the first
        // connection, when the close finds nothing open).
        virtual void notifyConnection(bool connected) { (void)connected; }

        // Frame length of the fixed-length read, written by initRaw.
        uint32_t m_rawReadSize = 0;

    protected:
        ~Receiver() = default;
    };

    // Raises a process signal; the default raises it in this process.
    typedef std::function<void(int signalNumber)> SignalRaiser;

    static const int kRestartSignal = 62;
    static const int kRestartTestSignal = 64;
    static const std::size_t kDefaultMaxFrameSize = 1024 * 1024;

    IoControllerServer();
    virtual ~IoControllerServer();
    IoControllerServer(const IoControllerServer&) = delete;
    IoControllerServer& operator=(const IoControllerServer&) = delete;

    virtual bool init(uint16_t port, Receiver* receiver, const TcpAcceptorStarter* tcpAcceptorStarter,
                      unsigned int ackNakTimeoutMs, MessageFormat_t format, std::string delimiter,
                      unsigned int writeTimeoutMs);
    virtual bool initRaw(uint16_t port, Receiver* receiver, const TcpAcceptorStarter* tcpAcceptorStarter,
                         unsigned int rawReadSize, unsigned int ackNakTimeoutMs, unsigned int writeTimeoutMs);
    // Prefix of every log line; "POSIoController", "TestIoController".
    virtual const std::string& getName() const = 0;

    // Starts the I/O thread, opens the listening socket (blocking for the
    // starter's retries) and arms the first accept. When the socket cannot be
    // opened, binding is retried in the background every rebind interval.
    void start();
    // Ends the server for good.
    void stop();
    // Quiets the server before the process restarts: no more I/O is started.
    void prepareForShutdown();
    bool getConnectionStatus() const;
    void setConnected(bool connected);

    // Sends a numbered message on the server's own initiative: gives it the
    // next id (and pending extended error information), arms the ack/nak
    // time-out and posts the write. Any thread.
    void send(pos::XmlMessage& message);
    // Posts the text unchanged; false only when stopping.
    bool send(std::string& text);

    // Settings, before start. Peers not on the list are closed right after
    // accept and do not replace the active connection; empty: loopback only.
    void setAllowedPeers(const std::vector<std::string>& addresses);
    // A frame that grows past this many bytes without its delimiter closes
    // the connection.
    void setMaxFrameSize(std::size_t bytes);
    // Wait between background attempts to open the listening socket (default:
    // the starter's retry interval, at least one second).
    void setRebindIntervalMs(uint32_t intervalMs);
    void setRestartSignalRaiser(SignalRaiser raiser);
    // Pause between the ack of a restart request and the close (500 ms).
    void setRestartDelayMs(uint32_t delayMs);
    // Pauses of prepareForShutdown before and after it sets the stop flag.
    void setShutdownDelaysMs(uint32_t beforeMs, uint32_t afterMs);
    // The port listened on (the system's choice for port 0); 0 when not listening.
    uint16_t getListeningPort();
    // How long the peer has to answer each message of ours.
    uint32_t getAckNakTimeoutMs() const { return m_ackNakTimeoutMs; }
    // Runs one connection on the feed's bytes instead of a peer's socket, on
    // the calling thread, through the same reading, framing and handling; for
    // a server in text mode that is initialised but not started.
    void readFrom(ByteFeed& feed);

protected:
    // Writes one message synchronously on the calling thread.
    void write(const pos::XmlMessage& message);
    void writeStr(std::string text);
    // Handler of the ack/nak timer: on expiry the connection is closed.
    void timeout(const boost::system::error_code& error);
    // Arms m_ackNakTimer (any thread) for the connection active now; a wait
    // still pending is cancelled. Derived servers use these instead of
    // touching the timer themselves.
    void armAckNakTimer(uint32_t timeoutMs);
    void cancelAckNakTimer();
    // Writes a numbered message on the I/O thread and waits timeoutMs from then
    // for its ack or nak.
    void postTimedWrite(const pos::XmlMessage& message, uint32_t timeoutMs);
    void close();
    void commLog(const std::string& text) const;
    // Raises a signal through the raiser set with setRestartSignalRaiser.
    void raiseSignal(int signalNumber) { m_raiseSignal(signalNumber); }

    boost::asio::io_service m_ioService;
    boost::asio::deadline_timer m_ackNakTimer;
    std::atomic<bool> m_stopRequested;
    std::string m_delimiter;
    MessageFormat_t m_messageFormat;
    std::atomic<bool> m_connected;
    bool m_commLogEnabled;
    Logger::LogTypes m_commLogType;
    std::string m_localName;
    std::string m_peerName;
    int32_t m_readMode;
    uint16_t m_port;
    uint32_t m_ackNakTimeoutMs;

private:
    const std::string& name() const;
    void ioThread();
    void accept();
    void connect(const boost::shared_ptr<boost::asio::ip::tcp::socket>& socket,
                 const boost::system::error_code& error);
    void connected(const boost::shared_ptr<boost::asio::ip::tcp::socket>& socket);
    void read();
    void inputFor(uint64_t generation, const boost::system::error_code& error, std::size_t bytes);
    void input(const boost::system::error_code& error, std::size_t bytes);
    void handleFrame(const std::string& text);
    void handleRequest(const pos::XmlMessage& request);
    pos::XmlMessage makeReply(const pos::XmlMessage& request, bool ack) const;
    void attachExtendedErrorInfo(pos::XmlMessage& message, int32_t category, bool withFields = true) const;
    // direction: " -> " for a received message, " <- " for a sent one.
    void logMessage(const char* direction, const pos::XmlMessage& message) const;
    void ackNakTimeoutFor(uint64_t generation, uint64_t arming, const boost::system::error_code& error);
    boost::system::error_code writeToSocket(const std::string& text);
    void socketWriteTimeout(uint64_t writeNumber, const boost::system::error_code& error);
    void cancelSocketWriteTimer();
    void shutdownActiveSocket();
    void armRebind(uint32_t delayMs);
    void rebind(const boost::system::error_code& error);
    uint32_t rebindIntervalMs() const;
    void notifyReceiverConnection(bool connected);

    // Recursive: held by accept, connect (with its close and read), read and
    // every socket write. A close from another thread first shuts the socket
    // down, which releases a write blocked on a peer that does not read.
    std::recursive_mutex m_mutex;
    // Guards swapping and closing the active socket against the shutdown above.
    std::mutex m_socketMutex;
    // Guards m_ackNakTimer and m_rebindTimer: they are armed from any thread.
    std::mutex m_timerMutex;
    // Counts the ack/nak timer's armings and cancels (under m_timerMutex): an
    // expiry that was overtaken after it was queued finds it changed.
    uint64_t m_ackNakArming = 0;
    boost::shared_ptr<boost::asio::ip::tcp::socket> m_activeSocket;
    boost::shared_ptr<boost::asio::ip::tcp::socket> m_pendingSocket;
    boost::asio::ip::tcp::acceptor m_acceptor;
    const TcpAcceptorStarter* m_tcpAcceptorStarter;
    std::unique_ptr<boost::asio::streambuf> m_streamBuf;
    std::ostringstream m_writeStream; // under m_mutex
    std::unique_ptr<boost::asio::io_service::work> m_work;
    std::atomic<int32_t> m_messageId;
    Receiver* m_receiver;
    boost::thread m_ioThread;
    std::shared_ptr<IoServiceWorkClass> m_socketWriteTimeoutWorker;
    uint32_t m_writeTimeoutMs;
    std::unique_ptr<boost::asio::deadline_timer> m_socketWriteTimer;
    std::mutex m_writeTimerMutex;
    std::atomic<uint64_t> m_writeNumber;      // numbers each timed write
    std::atomic<uint64_t> m_writeInProgress;  // number of the timed write under way, 0 when none
    boost::asio::deadline_timer m_rebindTimer;
    // Changes with every accepted connection and every close: a timer or a read
    // of an earlier connection never acts on a newer one.
    std::atomic<uint64_t> m_connectionGeneration;
    bool m_hasAccepted;
    AllowedPeers m_allowedPeers;
    std::size_t m_maxFrameSize;
    uint32_t m_rebindIntervalMs;
    SignalRaiser m_raiseSignal;
    uint32_t m_restartDelayMs;
    uint32_t m_shutdownDelayBeforeMs;
    uint32_t m_shutdownDelayAfterMs;
    std::string m_name;
    bool m_started;
    bool m_stopped;
    ByteFeed* m_feed;
};

} // namespace sco
} // namespace zarn
