#pragma once

#include <boost/chrono/system_clocks.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>

namespace zarn {
namespace sco {

// Rendezvous between a thread that waits for an answer (a connection coming up)
// and the thread that brings it. The waiter takes m_waitMutex before it starts
// whatever produces the answer, so the answer cannot come before the wait.
struct SendAndReceiveSync
{
    SendAndReceiveSync() = default;
    SendAndReceiveSync(const SendAndReceiveSync&) = delete;
    SendAndReceiveSync& operator=(const SendAndReceiveSync&) = delete;

    // Waits on m_condition (lock must hold m_waitMutex) until answered() is true
    // or the deadline passes; a wake-up without an answer waits on. Returns
    // answered() as it stands at the end.
    template <typename Predicate>
    bool waitUntil(boost::unique_lock<boost::mutex>& lock, const boost::chrono::steady_clock::time_point& deadline,
                   Predicate answered)
    {
        return m_condition.wait_until(lock, deadline, answered);
    }

    boost::condition_variable m_condition;
    boost::mutex m_waitMutex;
    boost::mutex m_secondMutex;
};

} // namespace sco
} // namespace zarn
