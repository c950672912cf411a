#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace zarn {
namespace sco {

// A mutex whose lock may wait until a steady-clock deadline; usable with
// std::lock_guard and std::unique_lock(m, deadline). Built on a mutex and a
// condition variable because std::timed_mutex waits in
// pthread_mutex_clocklock, which ThreadSanitizer cannot see: it would report
// the unlock of a lock it never saw taken and miss what the lock orders.
class TimedMutex
{
public:
    TimedMutex() = default;
    TimedMutex(const TimedMutex&) = delete;
    TimedMutex& operator=(const TimedMutex&) = delete;

    void lock()
    {
        std::unique_lock<std::mutex> guard(m_mutex);
        m_released.wait(guard, [this] { return !m_held; });
        m_held = true;
    }

    bool try_lock()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (m_held)
        {
            return false;
        }
        m_held = true;
        return true;
    }

    bool try_lock_until(std::chrono::steady_clock::time_point deadline)
    {
        std::unique_lock<std::mutex> guard(m_mutex);
        if (!m_released.wait_until(guard, deadline, [this] { return !m_held; }))
        {
            return false;
        }
        m_held = true;
        return true;
    }

    void unlock()
    {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_held = false;
        }
        m_released.notify_one();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_held = false;
};

} // namespace sco
} // namespace zarn
