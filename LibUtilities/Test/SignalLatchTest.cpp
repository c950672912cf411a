/*
 * Tests SignalLatch. A wait returns false at its time-out when nothing raised the latch, and one
 * raise ends every wait with true. The latch then stays raised until clear is called, and a raise
 * made in a signal handler ends a wait on another thread.
 */
#include <signal.h>
#include <pthread.h>

#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "LibUtilities/Source/SignalLatch.h"

namespace zarn {
namespace sco {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// The latch is global so that the extern "C" handler, which gets only the signal number, can reach
// it.
SignalLatch handlerLatch;

extern "C" void raiseFromHandler(int)
{
    handlerLatch.raise();
}

TEST(SignalLatch, WaitEndsAtTheTimeOutWhenNotRaised)
{
    SignalLatch latch;
    const auto begin = steady_clock::now();
    EXPECT_FALSE(latch.wait(milliseconds(50)));
    EXPECT_GE(steady_clock::now() - begin, milliseconds(50));
    // A zero time-out returns at once, and still returns false.
    EXPECT_FALSE(latch.wait(milliseconds(0)));
}

TEST(SignalLatch, ARaiseEndsEveryWaitAndStaysUntilCleared)
{
    SignalLatch latch;
    // The negative time-out has no deadline that could end this wait, so only the single raise
    // below can make both futures return true.
    std::future<bool> first = std::async(std::launch::async, [&] { return latch.wait(milliseconds(-1)); });
    std::future<bool> second = std::async(std::launch::async, [&] { return latch.wait(milliseconds(60000)); });
    std::this_thread::sleep_for(milliseconds(20));
    latch.raise();
    ASSERT_EQ(std::future_status::ready, first.wait_for(std::chrono::seconds(5)));
    ASSERT_EQ(std::future_status::ready, second.wait_for(std::chrono::seconds(5)));
    EXPECT_TRUE(first.get());
    EXPECT_TRUE(second.get());
    EXPECT_TRUE(latch.raised());
    EXPECT_TRUE(latch.wait(milliseconds(-1)));

    latch.clear();
    EXPECT_FALSE(latch.raised());
    EXPECT_FALSE(latch.wait(milliseconds(10)));
}

// The way it is used: a handler raises it on whatever thread takes the signal.
TEST(SignalLatch, ASignalHandlerEndsTheWaitOfAnotherThread)
{
    struct sigaction action = {};
    struct sigaction previous = {};
    action.sa_handler = raiseFromHandler;
    ASSERT_EQ(0, sigaction(SIGUSR2, &action, &previous));
    std::future<bool> waiter = std::async(std::launch::async, [] { return handlerLatch.wait(milliseconds(60000)); });
    std::this_thread::sleep_for(milliseconds(20));
    // The signal goes to the test thread and not to the waiter, so the wake-up has to cross
    // threads.
    ASSERT_EQ(0, pthread_kill(pthread_self(), SIGUSR2));
    ASSERT_EQ(std::future_status::ready, waiter.wait_for(std::chrono::seconds(5)));
    EXPECT_TRUE(waiter.get());
    handlerLatch.clear();
    // Clearing the latch and restoring the old action leave neither behind for later tests.
    sigaction(SIGUSR2, &previous, nullptr);
}

} // namespace
} // namespace sco
} // namespace zarn
