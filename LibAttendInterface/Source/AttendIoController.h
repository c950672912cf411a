#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/asio/deadline_timer.hpp>
#include <boost/asio/io_service.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/thread/thread.hpp>

#include "LibSCOExtMessages/Source/XmlMessage.h"
#include "LibUtilities/Source/Network/LinkFailureLog.h"
#include "LibUtilities/Source/Network/TimedWriteQueue.h"

namespace zarn {
namespace sco {

class ByteFeed;

namespace attend {

// The attendant link's TCP client: keeps one connection to the attendant
// server, trying a range of ports in turn; sends one message at a time, each
// transmission under a fresh id, resending an unanswered one and dropping it
// (with a reconnect) after the last try; answers the server's messages.
//
// Threads: one I/O thread owns the socket, the timers and the send step; send
// and restart post to it. Writes are asynchronous and bounded. Each connection has a generation, so a handler of an
// earlier connection never acts on a newer one.
class AttendIoController
{
public:
    // Handles the server's messages on the I/O thread: 0 acks, anything else naks.
    class Receiver
    {
    public:
        Receiver();
        virtual ~Receiver();
        virtual int operator()(const pos::XmlMessage& message) = 0;
    };

    typedef std::function<void(bool&)> Slot;

    struct Periods
    {
        explicit Periods(unsigned int send = 5000, unsigned int alive = 15000, unsigned int reconnect = 5000,
                         unsigned int write = 5000)
            : sendIntervalMs(send), aliveMs(alive), reconnectMs(reconnect), writeTimeoutMs(write)
        {
        }
        unsigned int sendIntervalMs;  // from a write to the next run of the send step
        unsigned int aliveMs;         // alive tick while connected
        unsigned int reconnectMs;     // wait before the next connection attempt
        unsigned int writeTimeoutMs;  // one write to the socket
        unsigned int failureLogMs = 60000; // a link that stays down is logged again at most this often
    };

    // Transmissions of one message at most: the first send and four resends.
    static const int m_messageResendTimes = 5;
    // Frames longer than this (delimiter not counted) get an error and a close.
    static const std::size_t kMaxFrameSize = 10240;

    explicit AttendIoController(const Periods& periods = Periods());
    virtual ~AttendIoController();
    AttendIoController(const AttendIoController&) = delete;
    AttendIoController& operator=(const AttendIoController&) = delete;

    virtual bool init(unsigned short startPort, unsigned int nbrOfPorts, Receiver* receiver,
                      const std::string& address);
    virtual bool restart(unsigned short startPort, unsigned int nbrOfPorts, Receiver* receiver,
                         const std::string& address);
    virtual void start();
    virtual void stop();
    virtual void send(pos::XmlMessage& message);
    virtual void doOnConnect(const Slot& slot);
    virtual void doOnAliveTimeout(const Slot& slot);
    virtual bool getConnectionStatus() const;
    bool getBlockFlag() const;
    void setBlockFlag(bool block);
    // Runs one connection on the feed's bytes instead of the socket's, on the
    // calling thread, through the same reading, framing and handling; for a
    // link that is initialised but not started.
    void readFrom(ByteFeed& feed);

    // The port cycle: from the start port (never 0) to start + count, at most 65535.
    static uint16_t nextPort(uint16_t current, uint16_t startPort, uint32_t nbrOfPorts);

private:
    // A timer whose every arming has a number: an expiry queued before a later
    // arming or cancel counts as cancelled.
    struct Timer
    {
        explicit Timer(boost::asio::io_service& service) : timer(service), armed(0) {}
        boost::asio::deadline_timer timer;
        uint64_t armed;
    };
    typedef std::function<void(const boost::system::error_code&)> TimerHandler;

    void ioThread();
    void connectStart();
    void connectComplete(uint64_t generation, const boost::system::error_code& error);
    void connected(uint64_t generation);
    void connectTimeout(const boost::system::error_code& error);
    void read(uint64_t generation);
    void input(uint64_t generation, const boost::system::error_code& error, std::size_t count);
    void handleFrame(uint64_t generation, const std::string& frame);
    void enqueue(const pos::XmlMessage& message);
    void sendMessageHandler(const boost::system::error_code& error);
    void acknowledged();
    void dropInFlight();
    void sendNext();
    void postWrite(const pos::XmlMessage& message);
    void write(uint64_t generation, const pos::XmlMessage& message);
    void writeFailed(const boost::system::error_code& error);
    // The connection has worked (a frame read, or an alive period passed).
    void proven();
    bool findId(int id);
    int nextId();
    void aliveTimeout(const boost::system::error_code& error);
    void close();
    void restartHandler(unsigned short startPort, unsigned int nbrOfPorts, Receiver* receiver,
                        const std::string& address);
    void resetSendState();
    void shutdownSocket();
    void arm(Timer& timer, unsigned int ms, const TimerHandler& handler);
    void cancel(Timer& timer);
    void raise(std::vector<Slot>& slots, bool value);

    Periods m_periods;
    std::mutex m_sendBufferMutex;
    std::string m_address;
    uint16_t m_startPort;
    uint16_t m_currentPort;
    uint32_t m_nbrOfPorts;
    boost::asio::io_service m_ioService;
    boost::asio::ip::tcp::socket m_socket;
    // One a connection; a read of an earlier connection keeps its own alive.
    std::shared_ptr<boost::asio::streambuf> m_inputBuffer;
    Timer m_sendTimer;
    Timer m_connectTimer;
    Timer m_aliveTimer;
    std::unique_ptr<boost::asio::io_service::work> m_work;
    int m_messageId;
    std::vector<int> m_sentIds;
    std::atomic<bool> m_connected;
    std::atomic<bool> m_stop;
    std::atomic<bool> m_started;
    Receiver* m_receiver;
    bool m_ackReceived;
    std::list<pos::XmlMessage> m_sendBuffer;
    pos::XmlMessage m_messageInFlight;
    // The send step's state, on the I/O thread only.
    bool m_hasSentMessage;
    int m_resendCnt;
    // False once a close has emptied the buffer under the message in flight.
    bool m_inFlightQueued;
    uint64_t m_generation;
    TimedWriteQueue m_writes;
    boost::thread m_ioThread;
    std::mutex m_slotsMutex;
    std::vector<Slot> m_connectSlots;
    std::vector<Slot> m_aliveSlots;
    std::atomic<bool> m_blockFlag;
    ByteFeed* m_feed;
    // A server that stays down: its first failure, then one a period.
    LinkFailureLog m_failureLog;
};

} // namespace attend
} // namespace sco
} // namespace zarn
