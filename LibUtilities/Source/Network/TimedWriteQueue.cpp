/*
 * Each pushed text waits as a shared string in a deque, and one async_write at a time sends the
 * front text while a deadline timer runs beside it. When the write completes, written pops that
 * text and starts the next one. When the timer fires first, expired turns it into a timed_out
 * failure. Every started write takes a new m_number, and clear also advances it. Both completions
 * compare their captured number and m_busy before acting, so a completion that outlived a clear or
 * an earlier write does nothing.
 */
#include "LibUtilities/Source/Network/TimedWriteQueue.h"

#include <algorithm>

#include <boost/asio/error.hpp>
#include <boost/asio/write.hpp>

namespace zarn {
namespace sco {

TimedWriteQueue::TimedWriteQueue(boost::asio::io_service& ioService, boost::asio::ip::tcp::socket& socket,
                                 unsigned int timeoutMs, const FailureHandler& onFailure)
    : m_socket(socket)
    , m_timer(ioService)
    , m_timeoutMs(timeoutMs)
    , m_onFailure(onFailure)
    , m_queuedBytes(0)
    , m_number(0)
    , m_busy(false)
{
}

const std::size_t TimedWriteQueue::kMaxQueuedBytes;

void TimedWriteQueue::push(const std::string& text)
{
    // One text alone always goes: the bound is on what piles up behind it.
    if (!m_queue.empty() && text.size() > kMaxQueuedBytes - std::min(m_queuedBytes, kMaxQueuedBytes))
    {
        clear();
        m_onFailure(boost::asio::error::no_buffer_space);
        return;
    }
    m_queue.push_back(std::make_shared<const std::string>(text));
    m_queuedBytes += text.size();
    if (!m_busy)
    {
        next();
    }
}

void TimedWriteQueue::clear()
{
    m_queue.clear();
    m_queuedBytes = 0;
    // The write under way and its timer now hold a stale number, so both of their completions
    // return without acting.
    ++m_number;
    m_busy = false;
    boost::system::error_code ignored;
    m_timer.cancel(ignored);
}

void TimedWriteQueue::next()
{
    if (m_queue.empty())
    {
        m_busy = false;
        return;
    }
    m_busy = true;
    const uint64_t number = ++m_number;
    // The handler keeps the text alive until the socket is done with it.
    const std::shared_ptr<const std::string> text = m_queue.front();
    boost::system::error_code ignored;
    m_timer.expires_from_now(boost::posix_time::milliseconds(m_timeoutMs), ignored);
    m_timer.async_wait([this, number](const boost::system::error_code& e) { expired(number, e); });
    boost::asio::async_write(m_socket, boost::asio::buffer(*text),
                             [this, number, text](const boost::system::error_code& e, std::size_t) {
                                 written(number, e);
                             });
}

void TimedWriteQueue::written(uint64_t number, const boost::system::error_code& error)
{
    if (number != m_number || !m_busy)
    {
        return;
    }
    boost::system::error_code ignored;
    m_timer.cancel(ignored);
    if (error)
    {
        clear();
        m_onFailure(error);
        return;
    }
    m_queuedBytes -= m_queue.front()->size();
    m_queue.pop_front();
    next();
}

void TimedWriteQueue::expired(uint64_t number, const boost::system::error_code& error)
{
    // operation_aborted comes from the cancel in written or in clear. The number check also drops
    // a timer that fired for an earlier write before its cancel took hold.
    if (error == boost::asio::error::operation_aborted || number != m_number || !m_busy)
    {
        return;
    }
    clear();
    m_onFailure(boost::asio::error::timed_out);
}

} // namespace sco
} // namespace zarn
