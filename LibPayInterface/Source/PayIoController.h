#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include <boost/asio/deadline_timer.hpp>
#include <boost/asio/io_service.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/thread/thread.hpp>

#include "LibPayInterface/Source/PayIoReceiver.h"
#include "LibPayInterface/Source/PaySender.h"

namespace zarn {
namespace sco {

namespace pos {
class XmlMessage;
}

namespace pay {

class PayIoInterface;

// The payment link's TCP client: keeps one connection to the payment server,
// numbers and writes the station's messages, relays the POS's under their own
// ids, answers the server's messages and hands its acks and naks on.
//
// Threads: one I/O thread owns the socket and the timers; send and
// sendRelayOnly post their timer and write to it. Each connection has a
// generation, so a handler of an earlier connection never acts on a newer one.
class PayIoController : public PaySender
{
public:
    typedef PayIoReceiver Receiver;

    struct Periods
    {
        explicit Periods(unsigned int ack = 1000, unsigned int reconnect = 5000, unsigned int alive = 15000)
            : ackTimeoutMs(ack), reconnectMs(reconnect), aliveMs(alive)
        {
        }
        unsigned int ackTimeoutMs;
        unsigned int reconnectMs;
        unsigned int aliveMs;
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
    virtual bool getConnectionStatus() const;
    bool getBlockFlag() const;
    void setBlockFlag(bool block);

private:
    bool post(pos::XmlMessage& message, bool own);
    void ioThread();
    void connectStart();
    void connectComplete(uint64_t generation, const boost::system::error_code& error);
    void connectTimeout(const boost::system::error_code& error);
    void aliveTimeout(const boost::system::error_code& error);
    void ackTimeout(uint64_t generation, const boost::system::error_code& error);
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
    // Ids this connection numbered and whose answer is still out.
    std::mutex m_ownIdsMutex;
    std::set<int32_t> m_ownIds;
    bool m_started;
};

} // namespace pay
} // namespace sco
} // namespace zarn
