/*
 * Each Timer has at most one pending wait in the shared list, keyed by its id: starting a new wait
 * drops the old one, and cancelling or destroying the timer drops it too. advance repeatedly takes
 * the earliest wait due by the target, sets the time to its due point and calls its handler
 * outside the lock. A handler may therefore start new waits, and those due by the same target fire
 * within the same advance. Timers keep a reference to the clock, so the clock must outlive them.
 */
#pragma once

// Test helper: a belt clock that only moves when the test advances it. Expired
// waits complete on the advancing thread, in due order; a cancelled wait never
// completes.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "LibExitLogic/Source/StateMachine/BeltClock.h"

namespace zarn {
namespace sco {
namespace test {

class ManualBeltClock : public exitLogic::BeltClock
{
public:
    std::unique_ptr<exitLogic::BeltTimer> createTimer() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Ids count up per clock, so waits from different timers never share a key.
        return std::unique_ptr<exitLogic::BeltTimer>(new Timer(*this, m_nextTimer++));
    }

    // Moves the time on, completing every wait that falls due on the way;
    // afterEach runs after each completion (to let the machines react then).
    void advance(const boost::posix_time::time_duration& duration,
                 const std::function<void()>& afterEach = std::function<void()>())
    {
        // The target is fixed once: a handler firing at 30 ms of a 100 ms advance that starts a 50
        // ms wait gets due 80 ms, which still fires in this call.
        const boost::posix_time::time_duration target = now() + duration;
        for (;;)
        {
            exitLogic::BeltTimer::Handler handler;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                auto next = m_waits.end();
                for (auto it = m_waits.begin(); it != m_waits.end(); ++it)
                {
                    // Equal due times fire in start order, by sequence number.
                    if (it->due <= target && (next == m_waits.end() || it->due < next->due
                                              || (it->due == next->due && it->sequence < next->sequence)))
                    {
                        next = it;
                    }
                }
                if (next == m_waits.end())
                {
                    // Nothing left due: the time jumps to the target.
                    m_now = target;
                    return;
                }
                m_now = next->due;
                // The handler is moved out and its wait erased under the lock, so a handler that
                // restarts or cancels its timer does not deadlock on the non-recursive mutex.
                handler = std::move(next->handler);
                m_waits.erase(next);
            }
            // Only expiry calls a handler, always with true; a dropped wait's handler is destroyed
            // uncalled.
            handler(true);
            if (afterEach)
            {
                afterEach();
            }
        }
    }

    void advanceMs(long milliseconds) { advance(boost::posix_time::milliseconds(milliseconds)); }

    boost::posix_time::time_duration now() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_now;
    }

    size_t pendingWaits() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_waits.size();
    }

private:
    struct Wait
    {
        int timer;
        // Global start order, used only to break ties between equal due times.
        uint64_t sequence;
        boost::posix_time::time_duration due;
        exitLogic::BeltTimer::Handler handler;
    };

    class Timer : public exitLogic::BeltTimer
    {
    public:
        Timer(ManualBeltClock& clock, int id) : m_clock(clock), m_id(id) {}
        ~Timer() override { m_clock.drop(m_id); }
        void startWait(const boost::posix_time::time_duration& duration, Handler handler) override
        {
            // Drop locks the mutex itself, so it runs before this lock is taken.
            m_clock.drop(m_id);
            std::lock_guard<std::mutex> lock(m_clock.m_mutex);
            m_clock.m_waits.push_back(Wait{m_id, m_clock.m_sequence++, m_clock.m_now + duration, std::move(handler)});
        }
        // True only if a pending wait was removed; false if it already fired or was never started.
        bool cancel() override { return m_clock.drop(m_id); }

    private:
        ManualBeltClock& m_clock;
        int m_id;
    };

    bool drop(int timer)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const size_t before = m_waits.size();
        for (auto it = m_waits.begin(); it != m_waits.end();)
        {
            // erase returns the next element, so the loop removes every wait of this timer.
            it = it->timer == timer ? m_waits.erase(it) : it + 1;
        }
        return m_waits.size() != before;
    }

    mutable std::mutex m_mutex;
    boost::posix_time::time_duration m_now;
    std::vector<Wait> m_waits;
    int m_nextTimer = 0;
    uint64_t m_sequence = 0;
};

} // namespace test
} // namespace sco
} // namespace zarn
