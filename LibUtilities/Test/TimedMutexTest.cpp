/*
 * Tests TimedMutex through the standard lock wrappers: a deadline lock that gives up against a
 * holder, one that succeeds once the holder releases, and exclusion across threads that mix plain
 * and deadline locks.
 */
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "LibUtilities/Source/TimedMutex.h"

namespace zarn {
namespace sco {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

TEST(TimedMutex, AWaitForAHeldLockEndsAtItsDeadlineWithoutIt)
{
    TimedMutex mutex;
    std::lock_guard<TimedMutex> held(mutex);
    const auto deadline = steady_clock::now() + milliseconds(50);
    std::future<bool> other = std::async(std::launch::async, [&] {
        // A unique_lock built with a time point calls try_lock_until, which gives up at that
        // deadline.
        std::unique_lock<TimedMutex> lock(mutex, deadline);
        return lock.owns_lock();
    });
    EXPECT_FALSE(other.get());
    // get() returned only after the waiter gave up, so the deadline had passed by then.
    EXPECT_GE(steady_clock::now(), deadline);
    // held still owns the lock, so the timed-out waiter took nothing.
    EXPECT_FALSE(mutex.try_lock());
}

TEST(TimedMutex, AReleaseHandsTheLockToAWaiterBeforeItsDeadline)
{
    TimedMutex mutex;
    // unique_lock rather than lock_guard, so the lock can be released while the waiter runs.
    std::unique_lock<TimedMutex> held(mutex);
    std::promise<void> waiting;
    std::future<bool> other = std::async(std::launch::async, [&] {
        waiting.set_value();
        std::unique_lock<TimedMutex> lock(mutex, steady_clock::now() + std::chrono::seconds(60));
        return lock.owns_lock();
    });
    // The signal says only that the thread runs, so the release may come before or after it waits;
    // the long deadline makes both orders succeed.
    waiting.get_future().wait();
    held.unlock();
    EXPECT_TRUE(other.get());
    // The waiter let it go again on leaving.
    EXPECT_TRUE(mutex.try_lock());
    mutex.unlock();
}

// What the lock guards is ordered: counts made under it by many threads all stay.
TEST(TimedMutex, EveryHolderSeesTheLastHoldersWrites)
{
    TimedMutex mutex;
    int count = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 1000; ++i)
            {
                // Even threads lock without a deadline and odd ones with one, so the two ways of
                // locking must exclude each other.
                if (t % 2 == 0)
                {
                    std::lock_guard<TimedMutex> lock(mutex);
                    ++count;
                }
                else
                {
                    std::unique_lock<TimedMutex> lock(mutex, steady_clock::now() + std::chrono::seconds(60));
                    ASSERT_TRUE(lock.owns_lock());
                    ++count;
                }
            }
        });
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    // Four threads of 1000 increments each; a lost update would leave fewer.
    EXPECT_EQ(count, 4000);
}

} // namespace
} // namespace sco
} // namespace zarn
