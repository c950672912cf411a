#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include <boost/asio/deadline_timer.hpp>
#include <boost/asio/io_service.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

namespace zarn {
namespace sco {

// Writes texts to a socket one after the other, asynchronously, each bounded
// by a time-out, so a peer that reads nothing holds no thread. A write that
// fails or times out calls the failure handler (timed_out for a time-out);
// the owner then closes the socket and clears the queue. The bytes waiting
// are bounded too, so a peer that sends more than it reads cannot fill the
// memory: a text that would queue more than the bound behind others is not
// taken, the queue is cleared and the failure handler called with
// no_buffer_space, on the caller's thread, before push returns.
//
// Threads: every call and every handler on the socket's I/O thread.
class TimedWriteQueue
{
public:
    typedef std::function<void(const boost::system::error_code&)> FailureHandler;

    // Some two thousand answers of a link: a peer that reads keeps far fewer waiting.
    static const std::size_t kMaxQueuedBytes = 256 * 1024;

    TimedWriteQueue(boost::asio::io_service& ioService, boost::asio::ip::tcp::socket& socket, unsigned int timeoutMs,
                    const FailureHandler& onFailure);
    TimedWriteQueue(const TimedWriteQueue&) = delete;
    TimedWriteQueue& operator=(const TimedWriteQueue&) = delete;

    void push(const std::string& text);
    // Forgets what is queued; the completion of a write under way is ignored.
    void clear();
    bool idle() const { return !m_busy; }

private:
    void next();
    void written(uint64_t number, const boost::system::error_code& error);
    void expired(uint64_t number, const boost::system::error_code& error);

    boost::asio::ip::tcp::socket& m_socket;
    boost::asio::deadline_timer m_timer;
    unsigned int m_timeoutMs;
    FailureHandler m_onFailure;
    std::deque<std::shared_ptr<const std::string>> m_queue;
    // Bytes of the queued texts, the one being written included.
    std::size_t m_queuedBytes;
    uint64_t m_number;
    bool m_busy;
};

} // namespace sco
} // namespace zarn
