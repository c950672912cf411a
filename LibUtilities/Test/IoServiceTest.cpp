/*
 * Exercises the process-wide IoService singleton and instances built on their own. Each of them
 * runs its io_service on a thread of its own. The tests observe this by posting handlers and
 * waiting on promises, with a ten-second bound so that a stuck loop fails the test instead of
 * hanging it. ScopedLogDirectory captures the log, so the tests can check what is reported when
 * handlers throw, when a second instance is built and when a loop is destroyed while a handler is
 * still running.
 */
#include "LibUtilities/Source/IoService.h"

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <boost/asio/deadline_timer.hpp>
#include <boost/asio/post.hpp>

#include "LibLogger/Test/ScopedLogDirectory.h"

namespace zarn {
namespace sco {
namespace {

using test::ScopedLogDirectory;

// Runs a handler on the loop and waits until it has run.
bool runOn(boost::asio::io_service& loop, std::function<void()> handler)
{
    // The promise is shared with the handler, so it stays alive even if the wait below times out
    // and this function returns before the handler runs.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> future = done->get_future();
    boost::asio::post(loop, [handler, done] {
        handler();
        done->set_value();
    });
    // False after ten seconds means the loop never ran the handler; callers ASSERT on it so the
    // test stops there.
    return future.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
}

TEST(IoServiceTest, ProcessWideLoopRunsHandlersInOrderOnItsOwnThread)
{
    IoService* instance = IoService::getInstance();
    ASSERT_NE(nullptr, instance);
    // Repeated calls must return the same pointer.
    EXPECT_EQ(instance, IoService::getInstance());

    std::vector<int> order;
    boost::thread::id loopThread;
    for (int i = 0; i < 5; ++i)
    {
        boost::asio::post(instance->getIoService(), [&order, i] { order.push_back(i); });
    }
    // Posted after the five handlers, so its completion shows that they have all run; only then is
    // reading order from this thread meaningful.
    ASSERT_TRUE(runOn(instance->getIoService(), [&loopThread] { loopThread = boost::this_thread::get_id(); }));
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4}), order);
    // The handlers ran on the loop's own thread, not on the test thread.
    EXPECT_NE(boost::this_thread::get_id(), loopThread);
}

TEST(IoServiceTest, DeadlineTimerOnTheLoopFires)
{
    boost::asio::deadline_timer timer(IoService::getInstance()->getIoService());
    std::promise<boost::system::error_code> fired;
    timer.expires_from_now(boost::posix_time::milliseconds(10));
    timer.async_wait([&fired](const boost::system::error_code& ec) { fired.set_value(ec); });
    std::future<boost::system::error_code> result = fired.get_future();
    ASSERT_EQ(std::future_status::ready, result.wait_for(std::chrono::seconds(10)));
    // A default error code converts to false, meaning the timer expired and was not cancelled.
    EXPECT_FALSE(result.get());
}

TEST(IoServiceTest, LoopSurvivesAHandlerThatThrows)
{
    ScopedLogDirectory logs;
    boost::asio::io_service& loop = IoService::getInstance()->getIoService();
    boost::asio::post(loop, [] { throw std::runtime_error("handler failed"); });
    // A non-std::exception throw has no what() text, so the second log search below matches only
    // the common prefix.
    boost::asio::post(loop, [] { throw 42; });
    bool later = false;
    ASSERT_TRUE(runOn(loop, [&later] { later = true; }));
    EXPECT_TRUE(later);

    const std::vector<std::string> lines = logs.lines();
    const int first = ScopedLogDirectory::find(lines, "ERROR Unexpected exception caught in IoService thread: handler failed");
    ASSERT_GE(first, 0) << logs.text();
    // Searching from first + 1 requires a second, separate error line for the int throw.
    EXPECT_GT(ScopedLogDirectory::find(lines, "ERROR Unexpected exception caught in IoService thread: ", first + 1), first);
    // The error line carries the library and component labels.
    EXPECT_NE(std::string::npos, lines[first].find(" LibUtilities IoService "));
}

TEST(IoServiceTest, SecondInstanceIsLoggedAndRunsItsOwnLoop)
{
    ScopedLogDirectory logs;
    IoService* first = IoService::getInstance();
    for (int pass = 0; pass < 2; ++pass)
    {
        // Built and destroyed inside the loop, so the second pass shows that building another one
        // after the first is gone is reported again.
        IoService second;
        // Constructing another instance does not replace the singleton.
        EXPECT_EQ(first, IoService::getInstance());
        boost::thread::id secondThread;
        boost::thread::id firstThread;
        ASSERT_TRUE(runOn(second.getIoService(), [&secondThread] { secondThread = boost::this_thread::get_id(); }));
        ASSERT_TRUE(runOn(first->getIoService(), [&firstThread] { firstThread = boost::this_thread::get_id(); }));
        EXPECT_NE(firstThread, secondThread);
    }
    const std::vector<std::string> lines = logs.lines();
    const int logged = ScopedLogDirectory::find(lines, "ERROR Multiple instances of IoService");
    ASSERT_GE(logged, 0) << logs.text();
    // One error line per pass, so two in all.
    EXPECT_GT(ScopedLogDirectory::find(lines, "ERROR Multiple instances of IoService", logged + 1), logged);
}

TEST(IoServiceTest, DestroyingALoopInterruptsAHandlerWaitingAtAnInterruptionPoint)
{
    ScopedLogDirectory logs;
    auto second = std::make_unique<IoService>();
    std::promise<void> waiting;
    boost::asio::post(second->getIoService(), [&waiting] {
        waiting.set_value();
        // boost::this_thread::sleep_for is an interruption point, so interrupting the loop thread
        // during destruction ends this sleep early.
        boost::this_thread::sleep_for(boost::chrono::seconds(60));
    });
    bool queuedRan = false;
    boost::asio::post(second->getIoService(), [&queuedRan] { queuedRan = true; });
    ASSERT_EQ(std::future_status::ready, waiting.get_future().wait_for(std::chrono::seconds(10)));

    const auto start = std::chrono::steady_clock::now();
    // Destruction must not wait out the 60-second sleep; the 30-second bound leaves room for a
    // slow machine.
    second.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    // The handler queued behind the sleeper never runs, because the loop is torn down before
    // reaching it.
    EXPECT_FALSE(queuedRan);
    EXPECT_GE(ScopedLogDirectory::find(logs.lines(), "TRACE IO service thread interrupted"), 0) << logs.text();
}

} // namespace
} // namespace sco
} // namespace zarn
