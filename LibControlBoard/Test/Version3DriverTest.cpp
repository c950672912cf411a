// The MKIII driver against a fake board on loopback TCP: the request queue's
// retransmission and requeue, notification answers, given-up requests, the
// backlog of status polls, stop on a silent board and the TCP medium.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include <boost/make_shared.hpp>

#include "LibControlBoard/Source/Version3/Version3Interface.h"
#include "LibControlBoard/Test/ControlBoardTestSupport.h"
#include "LibControlBoard/Test/MK3FakeBoard.h"
#include "LibLogger/Test/LogStamp.h"
#include "LibLogger/Test/ScopedLogDirectory.h"

namespace zarn {
namespace sco {
namespace test {
namespace {

using namespace std::chrono_literals;
using namespace ControlBoardTypes;
using Clock = std::chrono::steady_clock;

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 5000ms)
{
    const auto deadline = Clock::now() + timeout;
    while (!condition())
    {
        if (Clock::now() > deadline)
        {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

std::size_t count(const std::string& text, const std::string& token)
{
    std::size_t n = 0;
    for (auto at = text.find(token); at != std::string::npos; at = text.find(token, at + 1))
    {
        ++n;
    }
    return n;
}

long ms(Clock::duration d)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

class Version3TcpTest : public ::testing::Test
{
protected:
    std::unique_ptr<Version3Interface> makeDriver(unsigned short port, int target = -1)
    {
        ControlBoardConfig config = boardConfig("1");
        config.communicationType = 1;
        config.tcpPort = port;
        config.tcpCommunicationTimeoutS = 1;
        config.target = target;
        return std::unique_ptr<Version3Interface>(
            new Version3Interface(config, {&m_observer}, m_shared, false, m_timing));
    }
    // Starts the driver and lets the board take its first request.
    std::unique_ptr<Version3Interface> startedDriver(MK3FakeBoard& board, int target)
    {
        board.script(0x22, {0xFE, {}});
        auto driver = makeDriver(board.port(), target);
        driver->init();
        driver->start();
        EXPECT_TRUE(board.waitFor(0x22));
        EXPECT_TRUE(eventually([&] { return driver->getRequestFrameId() == 1; }));
        board.clear();
        return driver;
    }

    ScopedLogDirectory m_logs;
    RecordingObserver m_observer;
    boost::shared_ptr<SharedData> m_shared = boost::make_shared<SharedData>();
    ControlBoardTiming m_timing = [] {
        ControlBoardTiming timing;
        timing.pingInterval = std::chrono::hours(1);
        return timing;
    }();
};

TEST_F(Version3TcpTest, MachineConfigurationIsRepeatedUntilAnswered)
{
    MK3FakeBoard board(MK3FakeBoard::TCP);
    auto driver = makeDriver(board.port());
    driver->init();
    EXPECT_TRUE(driver->start());
    ASSERT_TRUE(board.waitFor(0x22, 7, 6000ms));
    const auto frames = board.frames(0x22);
    for (std::size_t i = 0; i < 6; ++i)
    {
        EXPECT_EQ(0, frames[i].frameId) << i;
    }
    // A second after the round, again under the next id.
    EXPECT_EQ(1, frames[6].frameId);
    // Timed by the driver's own stamps of each unanswered frame: a busy
    // machine can delay the board's reads and so shorten the gaps it sees.
    const std::string unanswered = "No reply received in";
    ASSERT_TRUE(eventually([&] { return logGapsMs(m_logs.lines(), unanswered).size() >= 6; })) << m_logs.text();
    const std::vector<long long> gaps = logGapsMs(m_logs.lines(), unanswered);
    for (std::size_t i = 0; i < 5; ++i)
    {
        EXPECT_GE(gaps[i], 180) << i;
    }
    EXPECT_GE(gaps[5], 1150);
    EXPECT_EQ(initializing, driver->getLastResponse());

    board.script(0x22, {0x80, {0x01}});                  // exit, left, dual line
    board.script(0x23, {0x81, {'F', 'W', '3'}});
    board.script(0x2B, {0x84, {0x11, 0x00}});            // inputs 1 and 5
    ASSERT_TRUE(m_observer.waitFor("configuration 2 0 0", 5000ms));
    ASSERT_TRUE(m_observer.waitFor("sensor 5 off"));
    EXPECT_EQ((std::vector<std::string>{"configuration 2 0 0", "sensor 0 on", "sensor 1 off", "sensor 2 off",
                                        "sensor 3 off", "sensor 4 on", "sensor 5 off"}),
              m_observer.events());
    EXPECT_TRUE(board.waitFor(0x23));
    EXPECT_TRUE(eventually([&] { return driver->getLogName() == "1_exit_FW3"; }));
    EXPECT_EQ("FW3", driver->getFirmwareVersion());
    EXPECT_EQ(0, m_shared->getMachineDirection());
    EXPECT_TRUE(eventually([&] { return driver->getDividerArmDirection() == ControlBoardTypes::DA_left; }));
    driver->stop();
}

TEST_F(Version3TcpTest, NotificationsAreAnsweredWithTheirOwnFrameId)
{
    MK3FakeBoard board(MK3FakeBoard::TCP);
    auto driver = startedDriver(board, CT_exit);
    board.send(mk3::frame(77, 0x85, {0x02, 0x00}));
    board.send(mk3::frame(78, 0x85, {0x02, 0x00}, true));
    board.send(mk3::frame(79, 0x8F, {}));
    ASSERT_TRUE(board.waitForFrames(3));
    const auto frames = board.frames();
    EXPECT_EQ(mk3::hex(mk3::frame(77, 0xFE) + mk3::frame(78, 0xFF) + mk3::frame(79, 0xFF)), mk3::hex(board.raw()));
    EXPECT_TRUE(m_observer.waitFor("sensor 1 on"));
    driver->stop();
}

TEST_F(Version3TcpTest, NakAndWrongFrameIdAreRetransmitted)
{
    MK3FakeBoard board(MK3FakeBoard::TCP);
    auto driver = startedDriver(board, CT_tunnel);
    board.script(0x29, {0xFF, {}, 1});
    board.script(0x2A, {0x83, {1, 0}, 1, 1});
    board.m_ackOthers = true;
    EXPECT_EQ(1, driver->getTemperature());
    ASSERT_TRUE(board.waitFor(0x29, 2));
    EXPECT_EQ(1, board.frames(0x29)[0].frameId);
    EXPECT_EQ(1, board.frames(0x29)[1].frameId); // the nak changed nothing
    EXPECT_EQ(1, driver->getLightIntensity());
    ASSERT_TRUE(board.waitFor(0x2A, 2));
    EXPECT_EQ(2u, board.frames(0x29).size()) << "the ack of the retransmission completed it";
    EXPECT_EQ(2, board.frames(0x2A)[0].frameId);
    EXPECT_EQ(2, board.frames(0x2A)[1].frameId);
    EXPECT_FALSE(m_observer.waitFor("light 1", 300ms)) << "a reply under another frame id is not parsed";
    driver->stop();
}

// Fault mended: a reply that comes after its request was given up does not
// complete the next request.
TEST_F(Version3TcpTest, ALateReplyIsDroppedAndTheNextRequestWaitsForItsOwn)
{
    m_timing.retransmissionTimeout = 100ms;
    MK3FakeBoard board(MK3FakeBoard::TCP);
    auto driver = startedDriver(board, CT_tunnel);
    EXPECT_EQ(1, driver->getTemperature());
    ASSERT_TRUE(board.waitFor(0x29, 6));
    const unsigned char givenUp = board.frames(0x29)[0].frameId;
    ASSERT_TRUE(eventually([&] { return driver->getRequestFrameId() != givenUp; }));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(6u, board.frames(0x29).size());

    board.m_silent = true;
    EXPECT_EQ(1, driver->getLightIntensity());
    ASSERT_TRUE(board.waitFor(0x2A, 1));
    board.send(mk3::frame(givenUp, 0x82, {1, 0, 2, 0, 3, 0})); // the late temperature
    board.script(0x2A, {0x83, {7, 0}});
    board.m_silent = false;
    ASSERT_TRUE(m_observer.waitFor("light 7"));
    EXPECT_EQ(std::vector<std::string>{"light 7"}, m_observer.events());
    for (const auto& frame : board.frames(0x2A))
    {
        EXPECT_EQ(givenUp + 1, frame.frameId);
    }
    driver->stop();
}

// Fault mended: a silent board's status polls and arm queries do not pile up.
TEST_F(Version3TcpTest, SilentTunnelBoardKeepsOneStatusRequestOfEachKind)
{
    m_timing.retransmissionTimeout = 80ms;
    MK3FakeBoard board(MK3FakeBoard::TCP);
    auto driver = startedDriver(board, CT_tunnel);
    board.m_silent = true;
    for (int i = 0; i < 20; ++i)
    {
        EXPECT_EQ(V24_error, driver->getLastResponse());
        EXPECT_EQ(RA_unknown, driver->getReferenceArmDirection());
    }
    const auto stopStart = Clock::now();
    driver->stop();
    const auto stopped = Clock::now();
    EXPECT_EQ(6u, board.frames(0x2E).size());
    EXPECT_EQ(6u, board.frames(0x2B).size());
    // Every belt-off request ran before stop returned.
    ASSERT_TRUE(board.waitFor(0x26, 24, 1000ms));
    EXPECT_EQ(24u, board.frames(0x26).size());
    EXPECT_LT(ms(stopped - stopStart), 8000);
    const std::size_t count = board.frames().size();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(count, board.frames().size()) << "nothing follows the stop";
}

TEST_F(Version3TcpTest, TcpMediumWaitsThenConnectsWhenTheServerComes)
{
    m_timing.tcpReconnectDelay = 50ms;
    const unsigned short port = MK3FakeBoard::freePort();
    MK3FakeBoard board(MK3FakeBoard::TCP, false);
    auto driver = makeDriver(port);
    driver->init();
    const auto before = Clock::now();
    EXPECT_TRUE(driver->start());
    EXPECT_GE(ms(Clock::now() - before), 950);
    EXPECT_FALSE(driver->getPortOpen());
    EXPECT_NE(std::string::npos, m_logs.text().find("since no connection within: 1 seconds"));

    board.listen(port);
    ASSERT_TRUE(board.waitFor(0x22, 1, 8000ms)) << "the pending request goes out once connected";
    EXPECT_TRUE(driver->getPortOpen());
    EXPECT_EQ("", driver->getSerialPortName());
    // The link stands: the start neither connects again nor waits for a link.
    const auto again = Clock::now();
    EXPECT_TRUE(driver->startCommunication("ignored"));
    EXPECT_LT(ms(Clock::now() - again), 950);
    EXPECT_EQ(1u, count(m_logs.text(), "open(): TCPClient is already running"));
    EXPECT_EQ(1u, count(m_logs.text(), "Starting TCPClient"));
    driver->stop();
}

// Fault mended: the id moved on before the waiting request had its result, so
// a retransmission at the deadline went out under the next request's id and
// the answer to it completed the next request. With two kinds of request in
// turn, a frame id carries one request only and a request keeps its id.
TEST_F(Version3TcpTest, ARequestAndItsRetransmissionsShareOneFrameIdOfItsOwn)
{
    m_timing.retransmissionTimeout = 5ms;
    MK3FakeBoard board(MK3FakeBoard::TCP);
    auto driver = startedDriver(board, CT_tunnel);
    board.script(0x29, {0x82, {1, 0, 2, 0, 3, 0}});
    board.script(0x2A, {0x83, {7, 0}});
    board.m_ackOthers = true;
    for (int i = 0; i < 1500; ++i)
    {
        ASSERT_EQ(1, driver->getTemperature());
        ASSERT_EQ(1, driver->getLightIntensity());
    }
    driver->stop(); // after every request queued before it
    std::vector<MK3FakeBoard::Frame> requests;
    for (const auto& frame : board.frames())
    {
        if (frame.messageId == 0x29 || frame.messageId == 0x2A)
        {
            requests.push_back(frame);
        }
    }
    ASSERT_GE(requests.size(), 3000u);
    for (std::size_t i = 1; i < requests.size(); ++i)
    {
        const bool sameRequest = requests[i].messageId == requests[i - 1].messageId;
        const bool sameId = requests[i].frameId == requests[i - 1].frameId;
        ASSERT_EQ(sameRequest, sameId) << "frame " << i << ": id " << int(requests[i].frameId) << " after "
                                       << int(requests[i - 1].frameId);
    }
}

// Fault mended: a start still queued on the controller worker ran after stop
// and opened the link again, to be held until destruction.
TEST_F(Version3TcpTest, AStartQueuedBeforeStopOpensNoLinkAfterIt)
{
    MK3FakeBoard board(MK3FakeBoard::TCP);
    auto driver = makeDriver(board.port(), CT_exit);
    driver->init();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    driver->getControllerIO_service().post([released] { released.wait_for(std::chrono::seconds(10)); });
    Version3Interface* raw = driver.get();
    driver->getControllerIO_service().post([raw] { raw->start(); });
    std::thread stopper([raw] { raw->stop(); });
    ASSERT_TRUE(eventually([&] { return m_logs.text().find("stop()") != std::string::npos; }));
    release.set_value();
    stopper.join();
    driver->getControllerIO_service().post([] {}); // nothing is left behind the start
    EXPECT_TRUE(eventually([&] { return m_logs.text().find("Failed to start communication") != std::string::npos; }));
    EXPECT_FALSE(driver->getPortOpen());
    EXPECT_FALSE(board.connected());
    EXPECT_EQ(0u, board.frames().size());
}

// Fault mended: stop and destruction waited out the whole connect time-out of
// a start still waiting for its link.
TEST_F(Version3TcpTest, StopAndDestructionEndTheWaitForTheLink)
{
    std::size_t starts = 0;
    for (const bool withStop : {true, false})
    {
        ++starts;
        const unsigned short port = MK3FakeBoard::freePort(); // nobody listens
        ControlBoardConfig config = boardConfig("1");
        config.communicationType = 1;
        config.tcpPort = port;
        config.tcpCommunicationTimeoutS = 20;
        std::unique_ptr<Version3Interface> driver(new Version3Interface(config, {}, m_shared, false, m_timing));
        driver->init();
        Version3Interface* raw = driver.get();
        driver->getControllerIO_service().post([raw] { raw->start(); });
        ASSERT_TRUE(eventually([&] { return count(m_logs.text(), "Starting TCPClient") == starts; }));
        const auto before = Clock::now();
        if (withStop)
        {
            driver->stop();
        }
        driver.reset();
        EXPECT_LT(ms(Clock::now() - before), 5000) << withStop;
        EXPECT_EQ(std::string::npos, m_logs.text().find("since no connection within")) << withStop;
    }
}

TEST_F(Version3TcpTest, PortOutOfRangeNeverStarts)
{
    ControlBoardConfig config = boardConfig("1");
    config.communicationType = 1;
    config.tcpPort = 70000;
    Version3Interface outOfRange(config, {&m_observer}, m_shared, false, m_timing);
    outOfRange.init();
    EXPECT_NE(std::string::npos, m_logs.text().find("init(): TCP port 70000 is outside 1..65535"));
    EXPECT_FALSE(outOfRange.startCommunication(""));
    EXPECT_FALSE(outOfRange.getPortOpen());
    ControlBoardResponseStatusType status = ack;
    EXPECT_FALSE(outOfRange.checkStatus(status));
    outOfRange.stop();
}

} // namespace
} // namespace test
} // namespace sco
} // namespace zarn
