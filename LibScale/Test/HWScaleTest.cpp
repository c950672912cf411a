/*
 * These tests drive HWScale over FakeControlScaleBoard pseudo-terminals. makeScale turns the
 * driver's weight, overload and limit reports into strings in the same EventRecorder where the
 * board logs "board <command>". That lets a test check the order of driver writes against driver
 * reports. Tests also inspect the bytes each board received and the log text captured at TRACE by
 * ScopedLogDirectory. Together they cover the start-up sequence, line settings, max-weight
 * parsing, reconnect, port changes, failure logging, automatic weighing and stopping.
 */
#include <termios.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "LibLogger/Source/Logger.h"
#include "LibLogger/Test/LogStamp.h"
#include "LibLogger/Test/ScopedLogDirectory.h"
#include "LibLogger/Test/WaitFor.h"
#include "LibScale/Source/HWScale.h"
#include "LibScale/Test/FakeControlScaleBoard.h"
#include "LibUtilities/Test/NetworkTestSupport.h"

namespace zarn {
namespace sco {
namespace {

using namespace std::chrono_literals;
using test::EventRecorder;
using test::FakeControlScaleBoard;

// Short waits so that silent or muted boards fail within a fraction of a second instead of the
// shipped times.
HWScaleTiming shortTiming()
{
    HWScaleTiming timing;
    timing.emptyBufferMs = 150;
    timing.maxWeightMs = 150;
    timing.pingStepMs = 10;
    timing.pingSteps = 20;
    return timing;
}

// Gives the expected configuration bytes; for example, (true, false) gives
// "stp;cof3;fmd1;asf9;icr1;tar;".
std::string configurationCommand(bool tare, bool automaticWeighing)
{
    return std::string("stp;") + (automaticWeighing ? "cof11;" : "cof3;") + "fmd1;asf9;icr1;" + (tare ? "tar;" : "");
}

class HWScaleTest : public ::testing::Test
{
protected:
    // Each report becomes "weight|overload|limit <id> <value>", with overload as 1 or 0.
    std::unique_ptr<HWScale> makeScale(bool tare = false, bool automaticWeighing = false)
    {
        std::unique_ptr<HWScale> scale(new HWScale(tare, automaticWeighing, shortTiming()));
        scale->setReportWeightFunction(
            [this](const std::string& id, int weight) { m_events.add("weight " + id + " " + std::to_string(weight)); });
        scale->setReportOverloadFunction(
            [this](const std::string& id, bool on) { m_events.add("overload " + id + " " + (on ? "1" : "0")); });
        scale->setReportOverloadLimitFunction(
            [this](const std::string& id, int limit) { m_events.add("limit " + id + " " + std::to_string(limit)); });
        return scale;
    }

    // Opens the board's line and runs the start-up sequence up to the weight lines.
    std::unique_ptr<HWScale> running(FakeControlScaleBoard& board, bool tare = false, bool automaticWeighing = false)
    {
        // Uses EXPECT rather than ASSERT because gtest's ASSERT macros need a function that
        // returns void. Waiting for the board's default weight of 250 means the start-up has
        // finished.
        std::unique_ptr<HWScale> scale = makeScale(tare, automaticWeighing);
        EXPECT_TRUE(scale->init("ControlScale_1", board.path(), false));
        EXPECT_TRUE(scale->start(true));
        EXPECT_TRUE(m_events.waitFor("weight ControlScale_1 250"));
        return scale;
    }

    // TRACE keeps DEBUG lines in the captured text, which several tests search.
    test::ScopedLogDirectory m_logs{Logger::TRACE};
    EventRecorder m_events;
};

TEST_F(HWScaleTest, StartupSequenceForEachFlagCombination)
{
    // Bit 0 selects tare and bit 1 selects automatic weighing, so all four combinations run.
    for (int flags = 0; flags < 4; ++flags)
    {
        const bool tare = flags & 1;
        const bool automaticWeighing = flags & 2;
        SCOPED_TRACE(configurationCommand(tare, automaticWeighing));
        m_events.clear();
        // The board is declared before the scale, so each round destroys the scale first, while
        // the board's line is still there.
        FakeControlScaleBoard board(&m_events);
        std::unique_ptr<HWScale> scale = makeScale(tare, automaticWeighing);
        // Status moves from -1 before init, to -3 after init, to 0 once weights arrive.
        EXPECT_EQ(-1, scale->getScaleStatus());
        ASSERT_TRUE(scale->init("ControlScale_1", board.path(), false));
        EXPECT_EQ(-3, scale->getScaleStatus());
        EXPECT_EQ(board.path(), scale->getPortName());
        EXPECT_TRUE(board.received().empty()) << "nothing is written before start";
        ASSERT_TRUE(scale->start(true));
        ASSERT_TRUE(m_events.waitFor("weight ControlScale_1 250"));
        EXPECT_FALSE(scale->isConfiguring());
        EXPECT_EQ(0, scale->getScaleStatus());
        // The configuration, "stp;" on entering the emptying second and once for
        // each block of answers and at its end, then the query and the start.
        const std::string received = board.received();
        // The loop below skips any further "stp;" sent per answer block, and the rest must be
        // exactly the query and the start.
        const std::string head = configurationCommand(tare, automaticWeighing) + "stp;stp;";
        ASSERT_EQ(head, received.substr(0, head.size()));
        std::size_t at = head.size();
        // compare yields 0 only on a full four-byte match, so the loop ends at the first other
        // byte or at the end of the string.
        while (received.compare(at, 4, "stp;") == 0)
        {
            at += 4;
        }
        EXPECT_EQ("lwt;msv?0;", received.substr(at));
        // The limit goes out before the start command is written.
        const int limit = m_events.index("limit ControlScale_1 30000");
        ASSERT_GE(limit, 0);
        EXPECT_LT(limit, m_events.index("board msv?0;"));
        scale->stop();
    }
}

TEST_F(HWScaleTest, LineSettings)
{
    FakeControlScaleBoard board;
    std::unique_ptr<HWScale> scale = makeScale();
    ASSERT_TRUE(scale->init("ControlScale_1", board.path(), false));
    termios settings{};
    // Terminal settings belong to the device, not the descriptor, so the board's own slave shows
    // what the driver set: 19200 baud, 8N1, no flow control, raw input.
    ASSERT_EQ(0, ::tcgetattr(board.slave(), &settings));
    EXPECT_EQ(B19200, ::cfgetospeed(&settings));
    EXPECT_EQ(static_cast<tcflag_t>(CS8), settings.c_cflag & CSIZE);
    EXPECT_FALSE(settings.c_cflag & PARENB);
    EXPECT_FALSE(settings.c_cflag & CSTOPB);
    EXPECT_FALSE(settings.c_cflag & CRTSCTS);
    EXPECT_FALSE(settings.c_lflag & (ICANON | ECHO));
    scale->stop();
}

TEST_F(HWScaleTest, SilentBoardGetsNoMaxWeightQuery)
{
    FakeControlScaleBoard board;
    board.m_silent = true;
    std::unique_ptr<HWScale> scale = makeScale();
    ASSERT_TRUE(scale->init("ControlScale_1", board.path(), false));
    ASSERT_TRUE(scale->start(true));
    // Once the driver gives up, the 200 ms sleep lets any late write arrive. The bytes must then
    // stop before "lwt;".
    ASSERT_TRUE(test::waitFor([&] { return m_logs.text().find("No answer from scale... quit") != std::string::npos; }));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(configurationCommand(false, false) + "stp;stp;", board.received());
    EXPECT_FALSE(scale->isConfiguring());
    EXPECT_EQ(-3, scale->getScaleStatus());
    EXPECT_FALSE(scale->ping());
    scale->stop();
}

TEST_F(HWScaleTest, MaxWeightAnswers)
{
    struct Row
    {
        const char* reply;
        bool accepted;
        int maximum;
    };
    // Accepted rows give the reply's digits with the last one replaced by 0: 0030005 becomes
    // 30000, 00300054 becomes 300050, and 2147483645 becomes 2147483640.
    const std::vector<Row> rows{
        {" 0030005\r\n", true, 30000},     {" 0005005\r\n", true, 5000},
        {" 0004995\r\n", false, 0},        {" 0030006\r\n", false, 0},
        {"?0030005\r\n", false, 0},        {" 00300x5\r\n", false, 0},
        {" 00300054", true, 300050},      {" 99999999995\r\n", false, 0},
        {" 2147483645\r\n", true, 2147483640}, {" 3147483645\r\n", false, 0},     {" 5\r\n", false, 0},
    };
    std::unique_ptr<HWScale> scale = makeScale();
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.reply);
        const std::string text(row.reply);
        int maximum = 0;
        // Calls the parser directly, with no line open, and checks maximum only for accepted rows.
        EXPECT_EQ(row.accepted, scale->parseMaxWeight(std::vector<unsigned char>(text.begin(), text.end()), maximum));
        if (row.accepted)
        {
            EXPECT_EQ(row.maximum, maximum);
        }
    }
    scale->stop();
}

TEST_F(HWScaleTest, RefusedOrMissingMaxWeightReportsNoLimit)
{
    // The empty reply makes the board send nothing for "lwt;". running() must still reach weights
    // in every case.
    for (const char* reply : {"?\r\n", " 0004995\r\n", " 0030006\r\n", " 00300\r\n", ""})
    {
        SCOPED_TRACE(reply);
        m_events.clear();
        FakeControlScaleBoard board(&m_events);
        board.setMaxWeightReply(reply);
        std::unique_ptr<HWScale> scale = running(board);
        for (const std::string& event : m_events.events())
        {
            // find returns 0 only when the event starts with "limit", so no limit may be reported
            // at all.
            EXPECT_NE(0u, event.find("limit")) << event;
        }
        scale->stop();
    }
}

TEST_F(HWScaleTest, RunningBoardWeightsOverloadPingAndTare)
{
    FakeControlScaleBoard board(&m_events);
    std::unique_ptr<HWScale> scale = running(board);
    board.m_weight = -120;
    ASSERT_TRUE(m_events.waitFor("weight ControlScale_1 -120"));
    board.m_overload = true;
    ASSERT_TRUE(m_events.waitFor("overload ControlScale_1 1"));
    // The sleep lets several overload lines arrive. The count of 1 below shows that repeated
    // overload lines are reported once.
    std::this_thread::sleep_for(100ms);
    board.m_weight = 400;
    board.m_overload = false;
    ASSERT_TRUE(m_events.waitFor("weight ControlScale_1 400"));
    EXPECT_EQ(1, m_events.count("overload ControlScale_1 1"));
    EXPECT_LT(m_events.index("overload ControlScale_1 0"), m_events.index("weight ControlScale_1 400"));
    EXPECT_GT(m_events.index("overload ControlScale_1 0"), m_events.index("overload ControlScale_1 1"));

    EXPECT_TRUE(scale->ping());
    EXPECT_TRUE(scale->tare());
    ASSERT_TRUE(test::waitFor([&] { return board.count("tar;") == 1; }));
    // Shows that the tare stops the stream, tares, and restarts it in one contiguous run of bytes.
    EXPECT_NE(std::string::npos, board.received().find("stp;tar;msv?0;"));
    ASSERT_TRUE(m_events.waitFor("weight ControlScale_1 400"));

    board.m_mute = true;
    // 60 ms is three 20 ms periods without a line while the board still answers commands; ping
    // must then fail and the status drop to -3.
    std::this_thread::sleep_for(60ms);
    EXPECT_FALSE(scale->ping());
    EXPECT_EQ(-3, scale->getScaleStatus());

    // The board is back: reconnect runs the whole sequence again.
    board.m_mute = false;
    // Clearing both logs makes the counts and the find(...) == 0 below refer to the reconnect
    // alone.
    board.clearReceived();
    m_events.clear();
    scale->reconnect();
    ASSERT_TRUE(m_events.waitFor("weight ControlScale_1 400"));
    // A weight still streamed before the reconnect can come first: wait for the sequence's end.
    ASSERT_TRUE(test::waitFor([&] { return board.count("lwt;") == 1; }));
    EXPECT_EQ(0u, board.received().find(configurationCommand(false, false)));
    EXPECT_EQ(1, board.count("lwt;"));
    EXPECT_TRUE(scale->ping());
    EXPECT_EQ(0, scale->getScaleStatus());
    scale->stop();
}

TEST_F(HWScaleTest, ReconnectIsRefusedWhileConfiguringOrClosed)
{
    FakeControlScaleBoard board;
    board.m_silent = true;
    std::unique_ptr<HWScale> scale = makeScale();
    ASSERT_TRUE(scale->init("ControlScale_1", board.path(), false));
    // Before start, reconnect is refused and logged, and nothing reaches the board.
    scale->reconnect();
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(board.received().empty());
    EXPECT_NE(std::string::npos, m_logs.text().find("Reconnect to scale canceled since configuration in progress"));
    EXPECT_TRUE(scale->closeSerialPort());
    // Closing an already closed port still returns true.
    EXPECT_TRUE(scale->closeSerialPort());
    scale->reconnect();
    EXPECT_FALSE(scale->ping());
    EXPECT_FALSE(scale->tare());
    EXPECT_FALSE(scale->start(false));
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(board.received().empty());
    scale->stop();
}

TEST_F(HWScaleTest, ClosedPortAndInitOnASecondLine)
{
    FakeControlScaleBoard first(&m_events);
    std::unique_ptr<HWScale> scale = running(first);
    // The same device again is kept open.
    EXPECT_TRUE(scale->init("ControlScale_1", first.path(), false));
    EXPECT_NE(std::string::npos, m_logs.text().find("already Open."));
    EXPECT_TRUE(scale->closeSerialPort());
    EXPECT_FALSE(scale->ping());

    FakeControlScaleBoard second;
    second.m_weight = 777;
    // The third init argument is true here; the weight 777 proves that the second board's line is
    // the one being read.
    EXPECT_TRUE(scale->init("ControlScale_1", second.path(), true));
    EXPECT_TRUE(scale->start(true));
    ASSERT_TRUE(m_events.waitFor("weight ControlScale_1 777"));
    EXPECT_EQ(second.path(), scale->getPortName());
    EXPECT_EQ(0u, second.received().find(configurationCommand(false, false)));

    // A device that cannot be opened while none is open.
    EXPECT_TRUE(scale->closeSerialPort());
    // A port that cannot be opened while none is open: init still returns true, but status is -1
    // and the port name is empty.
    EXPECT_TRUE(scale->init("ControlScale_1", "/dev/sco-no-such-port", false));
    EXPECT_EQ(-1, scale->getScaleStatus());
    EXPECT_EQ("", scale->getPortName());
    EXPECT_FALSE(scale->start(false));
    scale->stop();
}

// A new line is tried before the old one is given up: a line that fails
// leaves the scale weighing on its old one, and says why.
TEST_F(HWScaleTest, FailedPortChangeKeepsTheOldLine)
{
    FakeControlScaleBoard board(&m_events);
    std::unique_ptr<HWScale> scale = running(board);
    struct Case
    {
        const char* port;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"/dev/null", "not a terminal device"},
        {"/dev/ttyUSB97", "open: No such file or directory"},
        {"/tmp/scale", "not a terminal device"},
        {"", "not a terminal device"},
    };
    int weight = 300;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.port);
        // Each failing port leaves init true with the old port name and status 0, and logs the
        // reason.
        EXPECT_TRUE(scale->init("ControlScale_1", c.port, false));
        EXPECT_EQ(board.path(), scale->getPortName());
        EXPECT_EQ(0, scale->getScaleStatus());
        EXPECT_NE(std::string::npos,
                  m_logs.text().find("Failed to open COM port " + std::string(c.port) + ": " + c.reason));
        // Raising the weight (301, 302, 303, 304) gives waitFor a value not yet recorded, which
        // proves the old line is still read.
        board.m_weight = ++weight;
        EXPECT_TRUE(m_events.waitFor("weight ControlScale_1 " + std::to_string(weight)));
    }
    // The id stays the one the scale was set up with.
    EXPECT_TRUE(scale->init("ControlScale_9", "/dev/null", false));
    EXPECT_EQ("ControlScale_1", scale->getId());
    scale->stop();
}

// An unplugged scale fails on every status poll: its ERROR comes once (the
// period is the real minute here), the rest at DEBUG, and the return once.
TEST_F(HWScaleTest, UnpluggedScaleLogsItsFailureOnceAndItsRecovery)
{
    // Held in a unique_ptr so that reset() destroys the board mid-run and closes the master under
    // the driver.
    std::unique_ptr<FakeControlScaleBoard> board(new FakeControlScaleBoard(&m_events));
    std::unique_ptr<HWScale> scale = running(*board);
    board.reset();
    // What the board sent before it went may still be read: the polls start
    // once the reading has met the closed line.
    ASSERT_TRUE(test::waitFor([&] { return m_logs.text().find("readHandler error") != std::string::npos; }));
    // Each poll waits for its reconnect to finish configuring before the next poll starts.
    for (int poll = 0; poll < 4; ++poll)
    {
        EXPECT_FALSE(scale->ping());
        scale->reconnect();
        ASSERT_TRUE(test::waitFor([&] { return !scale->isConfiguring(); }));
    }
    // Counts ERROR lines carrying any of the four failure texts; one means the failure was
    // reported once.
    const auto errors = [this] {
        int count = 0;
        for (const std::string& line : m_logs.lines())
        {
            const bool failure = line.find("readHandler error") != std::string::npos ||
                                 line.find("Start-up sequence lost") != std::string::npos ||
                                 line.find("MaxWeightReadHandler error") != std::string::npos ||
                                 line.find("No answer from scale") != std::string::npos;
            count += failure && line.find("ERROR") != std::string::npos ? 1 : 0;
        }
        return count;
    };
    EXPECT_EQ(1, errors());
    EXPECT_NE(std::string::npos, m_logs.text().find("No answer from scale... quit")) << "still there at DEBUG";

    FakeControlScaleBoard second(&m_events);
    second.m_weight = 555;
    ASSERT_TRUE(scale->init("ControlScale_1", second.path(), false));
    ASSERT_TRUE(scale->start(true));
    ASSERT_TRUE(m_events.waitFor("weight ControlScale_1 555"));
    const std::string log = m_logs.text();
    const std::size_t recovered = log.find("Scale communication recovered");
    EXPECT_NE(std::string::npos, recovered);
    // A search starting just past the first "Scale communication recovered" must find no second
    // one.
    EXPECT_EQ(std::string::npos, log.find("Scale communication recovered", recovered + 1));
    EXPECT_EQ(1, errors());
    scale->stop();
}

TEST_F(HWScaleTest, FixedAnswers)
{
    // Without init, the driver answers with fixed values, and stop still returns true.
    std::unique_ptr<HWScale> scale = makeScale();
    EXPECT_EQ("1.0", scale->getFirmwareVersion());
    EXPECT_FALSE(scale->isCertified());
    EXPECT_FALSE(scale->requestCertifiedWeight());
    EXPECT_FALSE(scale->ping());
    EXPECT_FALSE(scale->tare());
    scale->setUnitPrice(100);
    EXPECT_TRUE(scale->stop());
}

TEST_F(HWScaleTest, AfterStopNothingIsWritten)
{
    FakeControlScaleBoard board;
    std::unique_ptr<HWScale> scale = running(board, false, true);
    EXPECT_TRUE(scale->stop());
    board.clearReceived();
    EXPECT_FALSE(scale->init("ControlScale_1", board.path(), false));
    EXPECT_FALSE(scale->start(true));
    EXPECT_FALSE(scale->start(false));
    EXPECT_FALSE(scale->tare());
    EXPECT_FALSE(scale->ping());
    // Returns true, yet the check below shows that nothing was written.
    EXPECT_TRUE(scale->sendAutomaticWeighingCommand(ScaleInterface::BELT_STARTED));
    scale->reconnect();
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(board.received().empty());
    const std::string log = m_logs.text();
    EXPECT_NE(std::string::npos, log.find("Serial init ignored since request to stop"));
    EXPECT_NE(std::string::npos, log.find("Serial start ignored since request to stop"));
}

TEST_F(HWScaleTest, AutomaticWeighingCommands)
{
    FakeControlScaleBoard board;
    std::unique_ptr<HWScale> scale = running(board, false, true);
    board.clearReceived();
    // The board answers none of these single bytes, so received() holds exactly the bytes sent
    // since clearReceived().
    const std::vector<std::pair<ScaleInterface::AutoWeighingCommand, std::string>> commands{
        {ScaleInterface::BELT_STARTED, "["},
        {ScaleInterface::ITEM_ON_SCALE, "("},
        {ScaleInterface::NO_ITEM_ON_SCALE, ")"},
        {ScaleInterface::BELT_STOPPED, "]"}};
    std::string expected;
    for (const auto& command : commands)
    {
        EXPECT_TRUE(scale->sendAutomaticWeighingCommand(command.first));
        expected += command.second;
        ASSERT_TRUE(test::waitFor([&] { return board.received() == expected; }, 2s)) << board.received();
    }
    // 7 is outside the named commands; it is refused and logged with the text as given.
    EXPECT_FALSE(scale->sendAutomaticWeighingCommand(static_cast<ScaleInterface::AutoWeighingCommand>(7)));
    EXPECT_NE(std::string::npos, m_logs.text().find("Unkown Auto weighing command: 7"));

    // A belt command followed at once by an item command: both go out, in order.
    board.clearReceived();
    for (int i = 0; i < 20; ++i)
    {
        EXPECT_TRUE(scale->sendAutomaticWeighingCommand(ScaleInterface::BELT_STARTED));
        EXPECT_TRUE(scale->sendAutomaticWeighingCommand(ScaleInterface::ITEM_ON_SCALE));
        ASSERT_TRUE(test::waitFor([&] { return board.received().size() >= 2; }, 2s));
        // Waits 5 ms after the first two bytes, so any extra or reordered byte would show in the
        // comparison.
        std::this_thread::sleep_for(5ms);
        EXPECT_EQ("[(", board.received());
        board.clearReceived();
    }
    scale->stop();
}

TEST_F(HWScaleTest, StatusComparisonAndSecureTare)
{
    FakeControlScaleBoard board;
    // Appended to each weight line as ",008"; the test then waits for the driver's log of that
    // status.
    board.m_status = 0x08;
    std::unique_ptr<HWScale> scale = running(board, false, true);
    ASSERT_TRUE(test::waitFor(
        [&] { return m_logs.text().find("New Automatic Weighing Status: <No Product On Scale> <Belt Stopped> <Stable> ") !=
                     std::string::npos; }));
    EXPECT_TRUE(scale->secureTare());

    // The board reports a product that it was not told of: logged on the sixth report.
    board.m_status = 0x28;
    ASSERT_TRUE(test::waitFor([&] {
        return m_logs.text().find("Difference in expected Automatic Weighing Status. Current: <Product On Scale> "
                                  "<Belt Stopped> <Stable> , Expected: <No Product On Scale> <Belt Stopped> "
                                  "<Unstable> ") != std::string::npos;
    }));
    EXPECT_FALSE(scale->secureTare());
    EXPECT_NE(std::string::npos, m_logs.text().find("Secure tare not possible, article on scale"));
    board.m_status = 0x08;
    // Allowed again once the board's next report has arrived.
    EXPECT_TRUE(test::waitFor([&] { return scale->secureTare(); }));
    scale->stop();
}

TEST_F(HWScaleTest, NoAutomaticWeighingConfigured)
{
    FakeControlScaleBoard board;
    std::unique_ptr<HWScale> scale = running(board);
    board.clearReceived();
    // Without automatic weighing, both calls are refused and nothing is written.
    EXPECT_FALSE(scale->sendAutomaticWeighingCommand(ScaleInterface::BELT_STARTED));
    EXPECT_FALSE(scale->secureTare());
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(board.received().empty());
    scale->stop();
}

TEST_F(HWScaleTest, StopWithEverythingInFlight)
{
    // Closing the port and ending two threads whose work is done: tens of
    // milliseconds, a few hundred on a machine loaded far beyond its cores.
    const long long stopWorkMs = 500;
    for (int round = 0; round < 5; ++round)
    {
        FakeControlScaleBoard board;
        // Counted after the board exists, so the board's own thread is in both counts and only the
        // driver's threads can make a difference.
        const int threadsBefore = nettest::threadCount();
        // The start-up's waits as shipped; a ping of 50 ms, whose end the stop
        // waits for: in flight when the stop is called, and short beside what
        // the stop may add of its own.
        HWScaleTiming timing;
        timing.pingSteps = 5;
        std::unique_ptr<HWScale> scale(new HWScale(false, true, timing));
        ASSERT_TRUE(scale->init("ControlScale_1", board.path(), false));
        ASSERT_TRUE(scale->start(true));
        std::thread pinger([&] { scale->ping(); });
        scale->sendAutomaticWeighingCommand(ScaleInterface::BELT_STARTED);
        // Stop lands 0, 10, 20, 30 or 40 ms after start across the rounds, at different points of
        // the start-up.
        std::this_thread::sleep_for(std::chrono::milliseconds(10 * round));
        // Timed on the driver's own stamps: the test's thread, woken late on a
        // loaded machine, does not add to the stop. The stop waits for a ping
        // under way to end (it holds the driver lock); from the later of the
        // call and that end, it only closes the port and ends its threads.
        const std::string call = "Stop called in round " + std::to_string(round);
        SCO_LOG("HWScaleTest", INFO) << call;
        EXPECT_TRUE(scale->stop());
        pinger.join();
        const long long stopMs = test::logSpanMs(m_logs.lines(), call, "Scale communication stopped");
        EXPECT_LE(0, stopMs);
        EXPECT_LT(stopMs, 1000);
        long long calledAt = -1;
        long long waitedUntil = -1;
        long long stoppedAt = -1;
        // calledAt is the marker line, waitedUntil is the latest ping result logged after it, and
        // stoppedAt is the first "stopped" line after it. All are microsecond stamps, divided by
        // 1000 for milliseconds.
        for (const std::string& line : m_logs.lines())
        {
            const long long at = test::logStampMicros(line);
            if (line.find(call) != std::string::npos)
            {
                calledAt = waitedUntil = at;
            }
            else if (calledAt >= 0 && stoppedAt < 0 &&
                     (line.find("Ping OK") != std::string::npos || line.find("Ping Error") != std::string::npos))
            {
                waitedUntil = std::max(waitedUntil, at);
            }
            else if (calledAt >= 0 && stoppedAt < 0 && line.find("Scale communication stopped") != std::string::npos)
            {
                stoppedAt = at;
            }
        }
        ASSERT_LE(0, stoppedAt);
        EXPECT_LT((stoppedAt - waitedUntil) / 1000, stopWorkMs)
            << "the stop took " << stopMs << " ms, " << (waitedUntil - calledAt) / 1000 << " ms of them for the ping";
        // The stop must have ended every thread the driver started.
        EXPECT_EQ(threadsBefore, nettest::threadCount());
        scale.reset();
    }
}

TEST_F(HWScaleTest, ThrowingReceiverDoesNotEndTheReading)
{
    FakeControlScaleBoard board;
    std::unique_ptr<HWScale> scale = makeScale();
    std::atomic<int> calls{0};
    // Only the first weight report throws; later ones are recorded, which shows that the reading
    // went on.
    scale->setReportWeightFunction([&](const std::string& id, int weight) {
        if (++calls == 1)
        {
            throw std::runtime_error("receiver failed");
        }
        m_events.add("weight " + id + " " + std::to_string(weight));
    });
    // Throws on every call, so the start-up also has to survive a failing limit receiver.
    scale->setReportOverloadLimitFunction([](const std::string&, int) { throw std::runtime_error("limit failed"); });
    ASSERT_TRUE(scale->init("ControlScale_1", board.path(), false));
    ASSERT_TRUE(scale->start(true));
    ASSERT_TRUE(m_events.waitFor("weight ControlScale_1 250"));
    EXPECT_NE(std::string::npos, m_logs.text().find("receiver failed"));
    scale->stop();
}

TEST_F(HWScaleTest, StartStopLoop)
{
    FakeControlScaleBoard board;
    // One board serves all 20 scales; its own slave descriptor keeps the master usable across each
    // close. The tare, automatic-weighing, init and start arguments vary with i, and the sleep of
    // 0 to 57 ms makes each stop hit a different stage. The test passes if nothing crashes or
    // hangs.
    for (int i = 0; i < 20; ++i)
    {
        HWScale scale(i % 2 == 0, i % 3 == 0, shortTiming());
        scale.init("ControlScale_1", board.path(), i % 2 == 0);
        scale.start(i % 4 < 2);
        std::this_thread::sleep_for(std::chrono::milliseconds(i * 3));
        scale.stop();
    }
}

TEST_F(HWScaleTest, TwoScalesStartedTogether)
{
    FakeControlScaleBoard first;
    FakeControlScaleBoard second;
    second.m_weight = 900;
    std::unique_ptr<HWScale> one = makeScale();
    std::unique_ptr<HWScale> two = makeScale();
    ASSERT_TRUE(one->init("ControlScale_1", first.path(), false));
    ASSERT_TRUE(two->init("ControlScale_2", second.path(), false));
    // Both drivers run at once on separate lines. Each event carries its own id, and both limits
    // are 30000 from the default reply.
    ASSERT_TRUE(one->start(true));
    ASSERT_TRUE(two->start(true));
    EXPECT_TRUE(m_events.waitFor("weight ControlScale_1 250"));
    EXPECT_TRUE(m_events.waitFor("weight ControlScale_2 900"));
    EXPECT_TRUE(m_events.waitFor("limit ControlScale_1 30000"));
    EXPECT_TRUE(m_events.waitFor("limit ControlScale_2 30000"));
    one->stop();
    two->stop();
}

} // namespace
} // namespace sco
} // namespace zarn
