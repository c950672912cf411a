#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <boost/asio/deadline_timer.hpp>
#include <boost/asio/io_service.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/thread/thread.hpp>

#include "LibPayInterface/Source/PayIoReceiver.h"
#include "LibPayInterface/Source/PaySender.h"
#include "LibUtilities/Source/Network/LinkFailureLog.h"
#include "LibUtilities/Source/Network/TimedWriteQueue.h"

namespace zarn {
namespace sco {

class ByteFeed;

namespace pos {
class XmlMessage;
}

namespace pay {

class PayIoInterface;

// The payment link's TCP client: keeps one connection to the payment server,
// numbers and writes the station's messages, relays the POS's under their own
// ids, answers the server's messages and hands its acks and naks on.
//
// Ids: the station's own messages, the test link's relays and the POS's
// relays share one id space on the wire. Each connection keeps the ids whose
// answer is out with their owner, and an answer goes to its owner only: the
// station's own and the test link's take free ids, a POS relay whose id is
// out waits until it is answered, and a lost connection naks the POS's.
//
// Threads: one I/O thread owns the socket and the timers; the sends post
// their timer and write to it, and writes are asynchronous and bounded. Each
// connection has a generation, so a handler of an earlier connection never
// acts on a newer one.
class PayIoController : public PaySender
{
public:
    typedef PayIoReceiver Receiver;

    struct Periods
    {
        explicit Periods(unsigned int ack = 1000, unsigned int reconnect = 5000, unsigned int alive = 15000,
                         unsigned int write = 5000, unsigned int idWait = 3000)
            : ackTimeoutMs(ack), reconnectMs(reconnect), aliveMs(alive), writeTimeoutMs(write), idWaitMs(idWait)
        {
        }
        unsigned int ackTimeoutMs;
        unsigned int reconnectMs;
        unsigned int aliveMs;
        unsigned int writeTimeoutMs;  // one write to the socket
        unsigned int idWaitMs;        // a POS relay waiting for its id to be answered
        unsigned int failureLogMs = 60000; // a link that stays down is logged again at most this often
    };

    enum class Owner
    {
        Pos,
        Test,
        Link
    };

    // Frames longer than this (delimiter not counted) close the connection.
    static const std::size_t kMaxFrameSize = 10240;

    explicit PayIoController(PayIoInterface* payIo, const Periods& periods = Periods());
    virtual ~PayIoController();
    PayIoController(const PayIoController&) = delete;
    PayIoController& operator=(const PayIoController&) = delete;

    virtual bool init(uint16_t port, Receiver* receiver, const std::string& address);
    virtual void start();
    virtual void stop();
    void send(pos::XmlMessage& message) override;
    bool sendRelayOnly(pos::XmlMessage& message) override;
    bool sendTestRelay(pos::XmlMessage& message) override;
    virtual bool getConnectionStatus() const;
    bool getBlockFlag() const;
    void setBlockFlag(bool block);
    // Runs one connection on the feed's bytes instead of the socket's, on the
    // calling thread, through the same reading, framing and handling; for a
    // link that is initialised but not started.
    void readFrom(ByteFeed& feed);

private:
    bool post(pos::XmlMessage& message, Owner owner);
    int32_t freeId();
    void writeFailed(const boost::system::error_code& error);
    // The connection has worked (a frame read, or an alive period passed).
    void proven();
    void ioThread();
    void connectStart();
    void connectComplete(uint64_t generation, const boost::system::error_code& error);
    void connected(uint64_t generation);
    void connectTimeout(const boost::system::error_code& error);
    void aliveTimeout(const boost::system::error_code& error);
    void cancelAckWait();
    void ackTimeout(uint64_t generation, uint64_t arming, const boost::system::error_code& error);
    void read(uint64_t generation);
    void input(uint64_t generation, const boost::system::error_code& error, std::size_t bytes);
    void handleFrame(const std::string& frame);
    void write(const pos::XmlMessage& message);
    void close();
    void shutdownSocket();

    std::string m_address;
    uint16_t m_port;
    Periods m_periods;
    boost::asio::io_service m_ioService;
    boost::asio::ip::tcp::socket m_socket;
    std::unique_ptr<boost::asio::streambuf> m_streamBuf;
    boost::asio::deadline_timer m_ackTimer;
    // Counts the ack timer's armings and cancels (I/O thread only): an expiry
    // that was overtaken after it was queued finds it changed.
    uint64_t m_ackArming;
    boost::asio::deadline_timer m_connectTimer;
    boost::asio::deadline_timer m_aliveTimer;
    std::unique_ptr<boost::asio::io_service::work> m_work;
    std::atomic<bool> m_connected;
    std::atomic<int32_t> m_messageId;
    std::atomic<bool> m_stopRequested;
    Receiver* m_receiver;
    boost::thread m_ioThread;
    PayIoInterface* m_payIo;
    std::atomic<bool> m_blockFlag;
    std::atomic<uint64_t> m_generation;
    // The connection's ids whose answer is out, with their owner; the
    // connected flag changes under the same lock.
    std::mutex m_idsMutex;
    std::condition_variable m_idsSettled;
    std::map<int32_t, Owner> m_outstanding;
    TimedWriteQueue m_writes;
    bool m_started;
    ByteFeed* m_feed;
    // A server that stays down: its first failure, then one a period.
    LinkFailureLog m_failureLog;
};

} // namespace pay
} // namespace sco
} // namespace zarn
