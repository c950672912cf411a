#pragma once

#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>

#include <boost/asio/post.hpp>

namespace zarn {
namespace sco {

// Runs f on the strand and returns its result; at once when already there.
// It blocks until the strand has run f, so it must not be called from a
// handler of the strand's I/O service outside the strand: with the one shared
// I/O thread blocked, f would never run. Such a call throws std::logic_error.
template <class Strand, class F>
auto runOnStrand(Strand& strand, F f) -> decltype(f())
{
    if (strand.running_in_this_thread())
    {
        return f();
    }
    if (strand.get_inner_executor().running_in_this_thread())
    {
        throw std::logic_error("blocking strand call from the strand's own I/O thread");
    }
    std::packaged_task<decltype(f())()> task(f);
    auto result = task.get_future();
    boost::asio::post(strand, [&task] { task(); });
    return result.get();
}

// Counts the handlers an object has handed to the I/O service, so that it can
// wait for the last of them before it goes.
class PendingHandlers
{
public:
    void started()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_pending;
    }

    void finished()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (--m_pending == 0)
        {
            m_done.notify_all();
        }
    }

    void waitForNone()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_done.wait(lock, [this] { return m_pending == 0; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    int m_pending = 0;
};

} // namespace sco
} // namespace zarn
