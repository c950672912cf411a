/*
 * A manual clock that stands in for the flow timer service in tests: its timers expire only when
 * advance moves the clock. One io_service runs on the service's own thread and is kept alive by a
 * work object. advance, drain and armedTimers each post a job there and block until it has run. A
 * timer joins m_armed on asyncWait. advance keeps taking the earliest armed timer due by the
 * target, moves the clock to its expiry and calls its handler with a success code. Moving or
 * cancelling a timer removes it and posts its old handler with operation_aborted.
 */
#pragma once

// Test helper: a manual clock behind the flow logic's timer seam. Every timer
// operation and handler runs on the service's own I/O thread; time moves only
// when the test advances it, and due timers fire in order of expiry.

#include <algorithm>
#include <memory>
#include <set>

#include <boost/asio/io_service.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/thread/future.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/FlowTimerService.h"

namespace zarn {
namespace sco {
namespace test {

class ManualTimer;

class ManualTimerService : public flowLogic::FlowTimerService
{
public:
    // The work object keeps m_io.run() from returning while the queue is empty, so the thread
    // started below stays up until the destructor.
    ManualTimerService()
        : m_work(new boost::asio::io_service::work(m_io))
        , m_now(boost::gregorian::date(2026, 1, 1), boost::posix_time::hours(8))
    {
        m_thread = boost::thread([this] { m_io.run(); });
    }

    // Dropping the work lets run() return, stop() ends the loop even with jobs still queued, and
    // join waits for the thread; handlers still queued at stop are not run.
    ~ManualTimerService() override
    {
        m_work.reset();
        m_io.stop();
        m_thread.join();
    }

    boost::asio::io_service& ioService() override { return m_io; }
    std::unique_ptr<flowLogic::FlowTimer> createTimer() override;
    boost::posix_time::ptime now() override
    {
        boost::lock_guard<boost::mutex> lock(m_mutex);
        return m_now;
    }

    // Moves the clock and fires every timer that comes due on the way.
    void advance(const boost::posix_time::time_duration& duration)
    {
        run([this, duration] {
            // The target is fixed from the clock at the start. A handler that arms a timer due by
            // then is picked up in the same loop: at T, advance 1000 fires a T+600 timer with the
            // clock at T+600, and a 300 ms re-arm lands at T+900, which also fires.
            const boost::posix_time::ptime target = now() + duration;
            for (;;)
            {
                ManualTimer* due = earliestDueBy(target);
                if (due == nullptr)
                {
                    break;
                }
                fire(due);
            }
            // The clock ends at the target even if no timer fired.
            boost::lock_guard<boost::mutex> lock(m_mutex);
            m_now = target;
        });
    }

    // Returns when everything posted to the I/O thread so far has run.
    void drain()
    {
        run([] {});
    }

    int armedTimers()
    {
        int count = 0;
        // The size is read on the I/O thread, where timers are armed and fired.
        run([this, &count] { count = static_cast<int>(m_armed.size()); });
        return count;
    }

private:
    friend class ManualTimer;

    // Blocks the caller until the job has run. Called from the I/O thread itself it would wait on
    // a job queued behind the current one and never return.
    void run(const std::function<void()>& work)
    {
        boost::promise<void> done;
        boost::future<void> finished = done.get_future();
        // Capturing by reference holds because finished.wait() keeps done and work alive until the
        // job has set the promise.
        m_io.post([&] {
            work();
            done.set_value();
        });
        finished.wait();
    }

    ManualTimer* earliestDueBy(const boost::posix_time::ptime& target);
    void fire(ManualTimer* timer);

    boost::asio::io_service m_io;
    std::unique_ptr<boost::asio::io_service::work> m_work;
    boost::thread m_thread;
    boost::mutex m_mutex;
    boost::posix_time::ptime m_now;
    // Timers with a pending handler; a set holds each timer at most once.
    std::set<ManualTimer*> m_armed;
};

class ManualTimer : public flowLogic::FlowTimer
{
public:
    // A new timer expires at the current clock time until it is set.
    explicit ManualTimer(ManualTimerService& service) : m_service(service), m_expiry(service.now()) {}
    // Aborting removes this timer from the service's set before it is destroyed and posts any
    // pending handler with operation_aborted.
    ~ManualTimer() override { abort(); }

    boost::posix_time::ptime expiresAt() const override { return m_expiry; }
    void expiresAt(const boost::posix_time::ptime& time) override
    {
        // Setting a new expiry aborts a pending wait, as asio timers do.
        abort();
        m_expiry = time;
    }
    void expiresFromNow(const boost::posix_time::time_duration& duration) override
    {
        abort();
        m_expiry = m_service.now() + duration;
    }
    void asyncWait(const flowLogic::TimerHandler& handler) override
    {
        m_handler = handler;
        m_service.m_armed.insert(this);
    }
    void cancel() override { abort(); }

private:
    friend class ManualTimerService;

    void abort()
    {
        m_service.m_armed.erase(this);
        // The handler is swapped out so a second abort posts nothing, and it is posted rather than
        // called so it never runs inside the caller's own call.
        if (m_handler)
        {
            flowLogic::TimerHandler handler;
            handler.swap(m_handler);
            m_service.m_io.post([handler] { handler(boost::asio::error::operation_aborted); });
        }
    }

    ManualTimerService& m_service;
    boost::posix_time::ptime m_expiry;
    flowLogic::TimerHandler m_handler;
};

inline std::unique_ptr<flowLogic::FlowTimer> ManualTimerService::createTimer()
{
    return std::unique_ptr<flowLogic::FlowTimer>(new ManualTimer(*this));
}

inline ManualTimer* ManualTimerService::earliestDueBy(const boost::posix_time::ptime& target)
{
    ManualTimer* earliest = nullptr;
    for (ManualTimer* timer : m_armed)
    {
        // Expiry equal to the target counts as due: a 3000 ms timer stays pending after advance
        // 2999 and fires on the next advance 1. On equal expiries the strict < keeps the first
        // timer in set order.
        if (timer->m_expiry <= target && (earliest == nullptr || timer->m_expiry < earliest->m_expiry))
        {
            earliest = timer;
        }
    }
    return earliest;
}

inline void ManualTimerService::fire(ManualTimer* timer)
{
    m_armed.erase(timer);
    {
        boost::lock_guard<boost::mutex> lock(m_mutex);
        // max keeps the clock from going back when a timer's expiry lies before the current time.
        m_now = std::max(m_now, timer->m_expiry);
    }
    flowLogic::TimerHandler handler;
    // The handler is moved out before the call so the handler itself can arm this timer again.
    handler.swap(timer->m_handler);
    handler(boost::system::error_code());
}

} // namespace test
} // namespace sco
} // namespace zarn
