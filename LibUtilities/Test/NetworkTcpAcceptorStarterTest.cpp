/*
 * Tests the starter that opens, binds and listens a Boost.Asio acceptor on a port. It retries a
 * configured number of times with a pause between attempts and logs each failure, each retry and
 * the final giving up. The fixture injects a pause function that records the requested seconds, so
 * retry schedules are checked without sleeping. Tests that pass no pause function use the real
 * pause, which a thread interrupt or the process interrupt latch must end early. Log lines are
 * counted in log.txt of the fixture's log directory, and a TestListener holds a port so that
 * binding it fails.
 */
#include <memory>
#include <vector>

#include <boost/asio/io_service.hpp>
#include <boost/chrono.hpp>
#include <boost/thread/thread.hpp>
#include <gtest/gtest.h>

#include "LibUtilities/Source/Network/TcpAcceptorStarter.h"
#include "LibUtilities/Source/SignalLatch.h"
#include "LibUtilities/Test/NetworkTestSupport.h"

namespace zarn {
namespace sco {
namespace {

using namespace nettest;
using boost::asio::ip::tcp;

// These texts are matched as substrings of log lines, so they must keep matching the starter's
// messages.
const char* const kFailed = "Failed to start tcp acceptor";
const char* const kGivingUp = "Giving up trying to start tcp acceptor";
const char* const kRetrying = "Retrying in ";

class NetworkTcpAcceptorStarterTest : public LogFixture
{
protected:
    // The error_code overload makes a closed or unbound acceptor yield port 0 instead of throwing.
    uint16_t listeningPort(tcp::acceptor& acceptor)
    {
        boost::system::error_code ec;
        return acceptor.local_endpoint(ec).port();
    }

    boost::asio::io_service m_ioService;
    std::vector<uint16_t> m_pauses;
    // Records each pause instead of sleeping, so a test sees how many pauses were asked for and of
    // what length.
    TcpAcceptorStarter::PauseFunction recordPause()
    {
        return [this](uint16_t seconds) { m_pauses.push_back(seconds); };
    }
};

TEST_F(NetworkTcpAcceptorStarterTest, ConfigDefaultsAndAccessors)
{
    TcpAcceptorStarterConfig config;
    EXPECT_EQ(10, config.getMaxNumberOfRetries());
    EXPECT_EQ(5, config.getRetryIntervalSeconds());
    config.setMaxNumberOfRetries(3);
    config.setRetryIntervalSeconds(0);
    const TcpAcceptorStarterConfig copy(config);
    EXPECT_EQ(3, copy.getMaxNumberOfRetries());
    EXPECT_EQ(0, copy.getRetryIntervalSeconds());
    const TcpAcceptorStarterConfig ordered(7, 2);
    EXPECT_EQ(7, ordered.getMaxNumberOfRetries());
    EXPECT_EQ(2, ordered.getRetryIntervalSeconds());
}

TEST_F(NetworkTcpAcceptorStarterTest, TakenPortCountsAttemptsAndGivesUp)
{
    // retries is the total number of attempts, and there is no pause after the last one. For
    // example, {10, 5, 10, 9} gives ten failures, nine retry lines and nine pauses of 5 seconds.
    // With 0 retries nothing is attempted, yet giving up is still logged once.
    const struct
    {
        uint16_t retries;
        uint16_t interval;
        int failed;
        int retryLines;
    } cases[] = {{0, 5, 0, 0}, {1, 5, 1, 0}, {10, 5, 10, 9}, {3, 0, 3, 2}};
    TestListener blocker;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.retries);
        // A fresh log directory and a cleared pause record for each case keep counts from adding
        // up across cases.
        TearDown();
        SetUp();
        m_pauses.clear();
        tcp::acceptor acceptor(m_ioService);
        const TcpAcceptorStarter starter(TcpAcceptorStarterConfig(c.retries, c.interval), recordPause());
        EXPECT_FALSE(starter.start(acceptor, blocker.port()));
        EXPECT_FALSE(acceptor.is_open());
        EXPECT_EQ(c.failed, countLines(kFailed, "log.txt", "INFO "));
        // Each retry line names the interval, as in "Retrying in 5 seconds".
        EXPECT_EQ(c.retryLines, countLines(std::string(kRetrying) + std::to_string(c.interval) + " seconds"));
        EXPECT_EQ(1, countLines(kGivingUp, "log.txt", "INFO "));
        EXPECT_EQ(std::vector<uint16_t>(static_cast<std::size_t>(c.retryLines), c.interval), m_pauses);
    }
}

TEST_F(NetworkTcpAcceptorStarterTest, PortFreedDuringPauseIsTaken)
{
    std::unique_ptr<TestListener> blocker(new TestListener());
    const uint16_t port = blocker->port();
    tcp::acceptor acceptor(m_ioService);
    // The first pause frees the held port, so the second attempt binds: one failure, one retry and
    // no giving up.
    const TcpAcceptorStarter starter(TcpAcceptorStarterConfig(10, 5), [&blocker](uint16_t) { blocker.reset(); });
    ASSERT_TRUE(starter.start(acceptor, port));
    EXPECT_EQ(port, listeningPort(acceptor));
    EXPECT_EQ(1, countLines(kFailed));
    EXPECT_EQ(1, countLines(kRetrying));
    EXPECT_EQ(0, countLines(kGivingUp));

    TestPeer client;
    EXPECT_TRUE(client.connect(port));
}

TEST_F(NetworkTcpAcceptorStarterTest, AlreadyOpenAcceptorCostsOneAttempt)
{
    const uint16_t port = freePort();
    tcp::acceptor acceptor(m_ioService);
    // Opening the acceptor beforehand makes the first attempt fail. The second attempt then
    // succeeds after a single recorded pause of 5 seconds.
    acceptor.open(tcp::v4());
    const TcpAcceptorStarter starter(TcpAcceptorStarterConfig(2, 5), recordPause());
    ASSERT_TRUE(starter.start(acceptor, port));
    EXPECT_EQ(1, countLines(kFailed));
    EXPECT_EQ(std::vector<uint16_t>{5}, m_pauses);
    EXPECT_EQ(port, listeningPort(acceptor));
}

TEST_F(NetworkTcpAcceptorStarterTest, RestartBindsSamePortAtOnce)
{
    const TcpAcceptorStarter starter(TcpAcceptorStarterConfig(1, 5), recordPause());
    // Held outside the system's range for outgoing connections: while only
    // TIME_WAIT holds it, no outgoing connection can take it.
    const uint16_t port = freePort();
    {
        tcp::acceptor first(m_ioService);
        ASSERT_TRUE(starter.start(first, port));
        // A served and closed connection leaves the port in TIME_WAIT.
        TestPeer client;
        ASSERT_TRUE(client.connect(port));
        tcp::socket accepted(m_ioService);
        first.accept(accepted);
        accepted.close();
    }
    // The old port still sits in TIME_WAIT, yet the rebind must succeed on the first attempt with
    // no failure logged.
    tcp::acceptor second(m_ioService);
    EXPECT_TRUE(starter.start(second, port));
    EXPECT_EQ(0, countLines(kFailed));
}

TEST_F(NetworkTcpAcceptorStarterTest, PortAbove16BitsUsesLowBits)
{
    const uint16_t port = freePort();
    tcp::acceptor acceptor(m_ioService);
    const TcpAcceptorStarter starter((TcpAcceptorStarterConfig()));
    // Only the low 16 bits of the port are used: 65536 + 40000 listens on 40000.
    ASSERT_TRUE(starter.start(acceptor, 65536u + port));
    EXPECT_EQ(port, listeningPort(acceptor));
}

TEST_F(NetworkTcpAcceptorStarterTest, ConfigReplacedBeforeNextStart)
{
    TestListener blocker;
    TcpAcceptorStarter starter(TcpAcceptorStarterConfig(1, 5), recordPause());
    // The replaced config governs the next start: both attempts fail against the blocker, with one
    // pause of 1 second between them.
    starter.setConfig(TcpAcceptorStarterConfig(2, 1));
    EXPECT_EQ(2, starter.getConfig().getMaxNumberOfRetries());
    tcp::acceptor acceptor(m_ioService);
    EXPECT_FALSE(starter.start(acceptor, blocker.port()));
    EXPECT_EQ(2, countLines(kFailed));
    EXPECT_EQ(std::vector<uint16_t>{1}, m_pauses);
}

TEST_F(NetworkTcpAcceptorStarterTest, RealPauseIsInterruptible)
{
    TestListener blocker;
    tcp::acceptor acceptor(m_ioService);
    // A real 30-second pause is used. Interrupting the thread after the first retry must end start
    // within 5 seconds by throwing boost::thread_interrupted.
    const TcpAcceptorStarter starter(TcpAcceptorStarterConfig(10, 30));
    bool interrupted = false;
    boost::thread caller([&] {
        try
        {
            starter.start(acceptor, blocker.port());
        }
        catch (const boost::thread_interrupted&)
        {
            interrupted = true;
        }
    });
    ASSERT_TRUE(logShows(kRetrying));
    const auto begin = boost::chrono::steady_clock::now();
    caller.interrupt();
    caller.join();
    EXPECT_TRUE(interrupted);
    EXPECT_LT(boost::chrono::steady_clock::now() - begin, boost::chrono::seconds(5));
}

// A process that is interrupted (Ctrl-C) while a start waits for a held port
// stops waiting and trying: the station ends instead of waiting a minute.
TEST_F(NetworkTcpAcceptorStarterTest, ProcessInterruptEndsThePauseAndTheAttempts)
{
    TestListener blocker;
    tcp::acceptor acceptor(m_ioService);
    const TcpAcceptorStarter starter(TcpAcceptorStarterConfig(10, 30));
    boost::thread caller([&] { starter.start(acceptor, blocker.port()); });
    ASSERT_TRUE(logShows(kRetrying));
    const auto begin = boost::chrono::steady_clock::now();
    // Raising the latch must end the pause and the remaining attempts. Only the one failure and
    // one giving up are logged, and the acceptor is left closed.
    SignalLatch::processInterrupt().raise();
    const bool ended = caller.try_join_for(boost::chrono::seconds(5));
    // Clearing the latch at once keeps the raised state from reaching later tests.
    SignalLatch::processInterrupt().clear();
    // The fallback interrupt ensures the thread, which refers to blocker and acceptor, is joined
    // before they go out of scope.
    if (!ended)
    {
        caller.interrupt();
        caller.join();
    }
    EXPECT_TRUE(ended);
    EXPECT_LT(boost::chrono::steady_clock::now() - begin, boost::chrono::seconds(5));
    EXPECT_FALSE(acceptor.is_open());
    EXPECT_EQ(1, countLines(kFailed));
    EXPECT_EQ(1, countLines(kGivingUp));
}

} // namespace
} // namespace sco
} // namespace zarn
