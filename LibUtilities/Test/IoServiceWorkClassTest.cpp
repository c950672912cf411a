/*
 * Tests IoServiceWorkClass, a named pool of worker threads that share the io_service reachable
 * through m_ioService. Handlers are posted straight onto that io_service, and runOn waits for them
 * with a ten-second bound. The log captured by ScopedLogDirectory is then searched for the worker
 * start, exception and stop lines. stopLines and expectStopLinesInOrder check that destroying a
 * pool logs its four stop steps in sequence: interrupt_all, join_all, work.reset and destruction
 * of the io_service. Other tests check handler order, thread ids, timers, rebuilding a pool under
 * the same name, derived pools and a loop stopped from outside.
 */
#include "LibUtilities/Source/IoServiceWorkClass.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <boost/asio/deadline_timer.hpp>
#include <boost/asio/post.hpp>

#include "LibLogger/Test/ScopedLogDirectory.h"

namespace zarn {
namespace sco {
namespace {

using test::ScopedLogDirectory;

// Labels that each checked pool log line must carry.
const std::string kLabel = " LibUtilities IoServiceWorkClass ";

// Posts the handler and waits up to ten seconds on a shared promise; true means a worker ran it.
bool runOn(IoServiceWorkClass& pool, std::function<void()> handler)
{
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> future = done->get_future();
    boost::asio::post(*pool.m_ioService, [handler, done] {
        handler();
        done->set_value();
    });
    return future.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
}

// Indexes of the four stop lines of the pool, in the order found (-1 when missing).
std::vector<int> stopLines(const std::vector<std::string>& lines, const std::string& name)
{
    // find gives the first line containing each text, and it counts only if that line ends with
    // the text; a line for a pool whose name merely begins with this one is not taken as a match.
    std::vector<int> found;
    for (const std::string& text : {"DEBUG Stopping workClass: m_workerThread.interrupt_all() for " + name + " finished",
                                    "DEBUG Stopping workClass: m_workerThread.join_all() for " + name + " finished",
                                    "DEBUG Stopping workClass: work.reset() for " + name + " finished",
                                    "DEBUG Stopping workClass: IO_service destroyed for " + name})
    {
        const int at = ScopedLogDirectory::find(lines, text);
        found.push_back(at >= 0 && lines[at].size() >= text.size() &&
                                lines[at].compare(lines[at].size() - text.size(), text.size(), text) == 0
                            ? at
                            : -1);
    }
    return found;
}

void expectStopLinesInOrder(const std::vector<std::string>& lines, const std::string& name)
{
    const std::vector<int> at = stopLines(lines, name);
    // Four texts were searched, so four entries are expected.
    ASSERT_EQ(4u, at.size());
    // Only the first line is required here; a missing later line gives -1, which fails the
    // ordering check below.
    EXPECT_GE(at[0], 0);
    for (size_t i = 1; i < at.size(); ++i)
    {
        EXPECT_GT(at[i], at[i - 1]) << "stop line " << i << " of " << name;
    }
    for (int i : at)
    {
        // Missing lines are skipped here, since their absence is already reported above.
        if (i >= 0)
        {
            EXPECT_NE(std::string::npos, lines[i].find(kLabel)) << lines[i];
        }
    }
}

TEST(IoServiceWorkClassTest, OneThreadRunsHandlersInPostingOrder)
{
    ScopedLogDirectory logs;
    std::vector<int> order;
    {
        // A single worker runs handlers one after another, in posting order.
        IoServiceWorkClass pool("Ordered", 1);
        EXPECT_EQ("Ordered", pool.getName());
        for (int i = 0; i < 50; ++i)
        {
            boost::asio::post(*pool.m_ioService, [&order, i] { order.push_back(i); });
        }
        // The empty handler is posted last, so its completion proves that all fifty earlier
        // handlers have run.
        ASSERT_TRUE(runOn(pool, [] {}));
    }
    // Checked after the pool is destroyed, when no worker can still touch order.
    ASSERT_EQ(50u, order.size());
    for (int i = 0; i < 50; ++i)
    {
        EXPECT_EQ(i, order[i]);
    }
    EXPECT_GE(ScopedLogDirectory::find(logs.lines(), "DEBUG Worker thread started for Ordered"), 0);
}

TEST(IoServiceWorkClassTest, DestroyingWhileHandlersAreQueuedLogsTheStopLinesInOrder)
{
    ScopedLogDirectory logs;
    std::promise<void> running;
    std::atomic<bool> completed{false};
    std::atomic<bool> queuedRan{false};
    {
        IoServiceWorkClass pool("StopOrder", 1);
        boost::asio::post(*pool.m_ioService, [&running, &completed] {
            running.set_value();
            // Not an interruption point: the handler runs to its end.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            completed = true;
        });
        boost::asio::post(*pool.m_ioService, [&queuedRan] { queuedRan = true; });
        // Waiting until the first handler is running makes the destructor start while that handler
        // sleeps and the second is still queued.
        ASSERT_EQ(std::future_status::ready, running.get_future().wait_for(std::chrono::seconds(10)));
    }
    // std::this_thread::sleep_for is not interruptible, so the join in the destructor waits for
    // the handler to finish.
    EXPECT_TRUE(completed);
    // The queued handler is dropped: the worker does not return to the queue once the pool is
    // stopping.
    EXPECT_FALSE(queuedRan);
    const std::vector<std::string> lines = logs.lines();
    expectStopLinesInOrder(lines, "StopOrder");
    // No "stopped" line, because no interruption ended a handler.
    EXPECT_EQ(-1, ScopedLogDirectory::find(lines, "Worker thread was stopped for StopOrder"));
}

TEST(IoServiceWorkClassTest, HandlerInAnInterruptibleWaitEndsWithTheInterruption)
{
    ScopedLogDirectory logs;
    std::promise<void> waiting;
    const auto start = std::chrono::steady_clock::now();
    {
        IoServiceWorkClass pool("Sleeper", 1);
        boost::asio::post(*pool.m_ioService, [&waiting] {
            waiting.set_value();
            // Boost's sleep is an interruption point, so interrupt_all in the destructor ends it
            // early.
            boost::this_thread::sleep_for(boost::chrono::seconds(60));
        });
        ASSERT_EQ(std::future_status::ready, waiting.get_future().wait_for(std::chrono::seconds(10)));
    }
    // The pool was destroyed well before the 60-second sleep could end.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    const std::vector<std::string> lines = logs.lines();
    expectStopLinesInOrder(lines, "Sleeper");
    const int stopped = ScopedLogDirectory::find(lines, "DEBUG Worker thread was stopped for Sleeper");
    ASSERT_GE(stopped, 0) << logs.text();
    // The worker logs its stop when the interruption ends its handler, which must come before the
    // join_all line.
    EXPECT_LT(stopped, stopLines(lines, "Sleeper")[1]); // before the join line
}

TEST(IoServiceWorkClassTest, HandlerExceptionsCostOnlyThatHandler)
{
    ScopedLogDirectory logs;
    {
        IoServiceWorkClass pool("Thrower", 1);
        boost::thread::id before;
        boost::thread::id after;
        ASSERT_TRUE(runOn(pool, [&before] { before = boost::this_thread::get_id(); }));
        boost::asio::post(*pool.m_ioService, [] { throw std::runtime_error("bad handler"); });
        boost::asio::post(*pool.m_ioService, [] { throw 7; });
        ASSERT_TRUE(runOn(pool, [&after] { after = boost::this_thread::get_id(); }));
        // The same single worker thread ran handlers before and after both throws, so the
        // exceptions did not end it.
        EXPECT_EQ(before, after);
    }
    const std::vector<std::string> lines = logs.lines();
    const int started = ScopedLogDirectory::find(lines, "DEBUG Worker thread started for Thrower");
    const int failed =
        ScopedLogDirectory::find(lines, "ERROR Unexpected exception: bad handler caught in worker thread for Thrower");
    ASSERT_GE(started, 0) << logs.text();
    ASSERT_GT(failed, started) << logs.text();
    // Each search starts from the previous hit, so the lines must appear as start, error, start,
    // unknown error, start: the run loop is started anew after each throw.
    const int restarted = ScopedLogDirectory::find(lines, "DEBUG Worker thread started for Thrower", failed);
    EXPECT_GT(restarted, failed);
    const int unknown = ScopedLogDirectory::find(
        lines, "ERROR Unexpected exception: unknown exception caught in worker thread for Thrower", restarted);
    EXPECT_GT(unknown, restarted);
    EXPECT_GT(ScopedLogDirectory::find(lines, "DEBUG Worker thread started for Thrower", unknown), unknown);
    expectStopLinesInOrder(lines, "Thrower");
}

TEST(IoServiceWorkClassTest, NoThreadsRunNothingAndStillStop)
{
    ScopedLogDirectory logs;
    // Zero and a negative count both create no workers.
    for (const int count : {0, -1})
    {
        const std::string name = "Idle" + std::to_string(count);
        bool ran = false;
        {
            IoServiceWorkClass pool(name, count);
            EXPECT_TRUE(pool.getThreadIds().empty());
            // With no thread to run it, this handler never runs, yet destruction still logs all
            // four stop steps.
            boost::asio::post(*pool.m_ioService, [&ran] { ran = true; });
        }
        EXPECT_FALSE(ran);
        const std::vector<std::string> lines = logs.lines();
        expectStopLinesInOrder(lines, name);
        EXPECT_EQ(-1, ScopedLogDirectory::find(lines, "Worker thread started for " + name));
    }
}

TEST(IoServiceWorkClassTest, ThreadIdsAreTheNativeHandlesOfTheWorkers)
{
    const int count = 3;
    IoServiceWorkClass pool("Ids", count);
    const std::vector<std::string> ids = pool.getThreadIds();
    // One id per requested worker.
    ASSERT_EQ(static_cast<size_t>(count), ids.size());
    for (const std::string& id : ids)
    {
        // Ids are lowercase hex digits with no prefix.
        EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]+"))) << id;
    }
    EXPECT_EQ(static_cast<size_t>(count), std::set<std::string>(ids.begin(), ids.end()).size());

    // Hold every worker in a handler at once, each noting its own handle.
    std::mutex mutex;
    std::condition_variable allThere;
    std::set<std::string> seen;
    // Each handler holds its worker until all three have arrived, so no worker can take two of
    // them and every worker reports exactly once.
    for (int i = 0; i < count; ++i)
    {
        boost::asio::post(*pool.m_ioService, [&] {
            std::ostringstream self;
            // Formats its own pthread handle in hex, the same form as getThreadIds, so the two can
            // be compared.
            self << std::hex << static_cast<unsigned long>(pthread_self());
            std::unique_lock<std::mutex> lock(mutex);
            seen.insert(self.str());
            allThere.notify_all();
            // wait_for releases the mutex while waiting, which lets the other workers insert their
            // handles.
            allThere.wait_for(lock, std::chrono::seconds(10), [&] { return seen.size() == count; });
        });
    }
    std::unique_lock<std::mutex> lock(mutex);
    // The test thread waits until every worker has noted itself; this also releases the workers,
    // since they wait on the same condition.
    ASSERT_TRUE(allThere.wait_for(lock, std::chrono::seconds(10), [&] { return seen.size() == count; }));
    // The handles the workers report are exactly the ids that getThreadIds returned.
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()), seen);
}

TEST(IoServiceWorkClassTest, TimerOnThePoolRunsOnAWorker)
{
    IoServiceWorkClass pool("Timer", 1);
    boost::thread::id worker;
    ASSERT_TRUE(runOn(pool, [&worker] { worker = boost::this_thread::get_id(); }));
    std::promise<boost::thread::id> fired;
    {
        // The timer is scoped so it is destroyed while the pool is still alive.
        boost::asio::deadline_timer timer(*pool.m_ioService);
        timer.expires_from_now(boost::posix_time::milliseconds(5));
        timer.async_wait([&fired](const boost::system::error_code&) { fired.set_value(boost::this_thread::get_id()); });
        std::future<boost::thread::id> result = fired.get_future();
        ASSERT_EQ(std::future_status::ready, result.wait_for(std::chrono::seconds(10)));
        // With one worker, the timer completion runs on the same thread as the earlier handler.
        EXPECT_EQ(worker, result.get());
    }
}

TEST(IoServiceWorkClassTest, PoolOfTheSameNameCanBeBuiltAgain)
{
    for (int pass = 0; pass < 3; ++pass)
    {
        // The same name is reused after each pool is destroyed; each new pool must still run work.
        IoServiceWorkClass pool("Again", 2);
        int value = 0;
        ASSERT_TRUE(runOn(pool, [&value] { value = 1; }));
        EXPECT_EQ(1, value);
    }
}

// A pool with virtual members of its own, as the database handler is: its
// workers start while it is being built and must not read its type then
// (ThreadSanitizer reports the race on the object's type otherwise).
class DerivedPool : public IoServiceWorkClass
{
public:
    // The base constructor starts four workers before this body runs.
    DerivedPool()
        : IoServiceWorkClass("Derived", 4)
    {
        // Set only in the derived constructor body, so a handler that reads true ran after
        // construction had finished.
        m_built = true;
    }
    // Virtual, so calling it reads the object's dynamic type.
    virtual bool built() const { return m_built; }

private:
    bool m_built = false;
};

TEST(IoServiceWorkClassTest, DerivedPoolIsWholeBeforeItsWorkersRunItsHandlers)
{
    for (int pass = 0; pass < 20; ++pass)
    {
        DerivedPool pool;
        bool built = false;
        // Posted only after construction; twenty passes repeat the window in which workers start
        // during construction.
        ASSERT_TRUE(runOn(pool, [&pool, &built] { built = pool.built(); }));
        EXPECT_TRUE(built);
    }
}

TEST(IoServiceWorkClassTest, LoopStoppedBeforeTheStopFlagLeavesThePoolIdleAndWorking)
{
    // Debug level, so the worker start lines are written.
    ScopedLogDirectory logs(Logger::DEBUG);
    {
        IoServiceWorkClass pool("Idle", 1);
        ASSERT_TRUE(runOn(pool, [] {}));
        // Stopping the io_service makes the worker's run call return; the pool then starts its run
        // loop again.
        pool.m_ioService->stop();
        // Gives the worker time to restart, and to log every restart if it kept spinning.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Work posted afterwards still runs.
        EXPECT_TRUE(runOn(pool, [] {}));
    }
    int started = 0;
    for (const std::string& line : logs.lines())
    {
        // Counts the start lines logged for this pool.
        started += line.find("Worker thread started for Idle") != std::string::npos ? 1 : 0;
    }
    // Once at the start and once after the stop, not once per spin.
    EXPECT_LE(started, 3);
}

} // namespace
} // namespace sco
} // namespace zarn
