// The Quobel model with real hardware: one MKII board on a pseudo-terminal.
// At Ctrl-C, and at a restart in place, every belt gets its stop letter with
// its extra copies, also from a board that is slow to acknowledge while runs
// wait.
#include <algorithm>
#include <atomic>
#include <fstream>
#include <string>
#include <thread>

#include <signal.h>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "LibControlBoard/Test/MK2FakeBoard.h"
#include "LibUtilities/Test/NetworkTestSupport.h"
#include "main/Test/EndToEndSupport.h"

namespace {

namespace fs = boost::filesystem;
using namespace std::chrono_literals;
using namespace zarn::sco::e2e;
using zarn::sco::test::MK2FakeBoard;

const std::string kBeltStops = "BQS[EKN";
// The stop's order: every belt, then every LED; the separation belt and LED 1
// share S, the scale belt and LED 5 share [.
const std::string kStopSequence = "BQS[EKNSUWY[";

void configure(StationProcess& station, const MK2FakeBoard& board, int extraCommands)
{
    std::ofstream((station.root() / "cfg" / "config.ini").string(), std::ios::binary)
        // Inside the tree: the station runs in its root.
        << "[CONFIG]\nDATA_DIRECTORY=" << (station.root() / "dat").string() << "/\n"
        << "[FLOW]\nMACHINE_TYPE=QB\n"
        << "[EXTENDED_FUNCTION]\nHW_SIMULATION=0\n"
        << "[LOG]\nLOG_LEVEL=TRACE\n"
        << "[SCALE]\nNUMBER_OF_SCALES=0\n"
        << "[LIGHTCURTAIN]\nNUMBER_OF_LIGHTCURTAINS=0\n"
        // Ports of their own: other stations may run beside this one.
        << "[POS_INTERFACE]\nPOS_PORT=" << zarn::sco::nettest::freePort() << "\n"
        << "[TEST_INTERFACE]\nSOCKET_PORT=" << zarn::sco::nettest::freePort() << "\n"
        << "[STORAGE]\nDATABASE_PORT=" << zarn::sco::nettest::freePort() << "\n"
        << "[CONTROL_BOARD]\nNUMBER_OF_CONTROL_BOARDS=1\n1_ID=1\n1_VERSION=0\n1_NBR_OF_EXTRA_COMMANDS="
        << extraCommands << "\n"
        << "1_COMPORT=" << board.path() << "\n";
}

// The letters written from `from` on.
std::string wireFrom(MK2FakeBoard& board, std::chrono::steady_clock::time_point from)
{
    std::string wire;
    for (const MK2FakeBoard::Command& command : board.commands())
    {
        EXPECT_TRUE(command.complementOk);
        if (command.at >= from)
        {
            wire.push_back(static_cast<char>(command.byte));
        }
    }
    return wire;
}

TEST(ControlBoardEndToEnd, AtInterruptEveryBeltOfAnMkiiBoardGetsItsStopLetter)
{
    MK2FakeBoard board(true);
    StationProcess station("sco-cb-%%%%-%%%%-%%%%");
    configure(station, board, 2);
    station.start("QB");
    ASSERT_TRUE(station.running()) << station.out();
    ASSERT_TRUE(board.waitForByte(0x1C, 1, 30000ms)) << station.mainLog(); // the first sensor status request
    board.clear();

    EXPECT_EQ(0, station.stop()) << station.out();
    const std::string stops = wireFrom(board, std::chrono::steady_clock::time_point());
    for (const char letter : kBeltStops)
    {
        EXPECT_LE(3u, count(stops, std::string(1, letter))) << letter << " in " << stops;
    }
}

// The board is silent while the station queues its start-up runs, LED-ons
// and arm moves; then it answers each command after a while, and the station
// is stopped at that moment. The stop's first copies go in the stop's order,
// then its repeats in rounds in the same order.
TEST(ControlBoardEndToEnd, ASlowBoardGetsEveryStopLetterFirstAndNoRunAfterTheStop)
{
    struct Case
    {
        int ackDelayMs;
        int signal;
        int extraCommands;
    };
    // A board answering within a few ms may answer a stop's first copies
    // before the stop has queued all its letters.
    for (const Case& c :
         {Case{35, SIGINT, 3}, Case{90, SIGINT, 3}, Case{35, 62, 3}, Case{30, SIGINT, 0}, Case{1, SIGINT, 3}})
    {
        SCOPED_TRACE("ack after " + std::to_string(c.ackDelayMs) + " ms, signal " + std::to_string(c.signal) + ", " +
                     std::to_string(c.extraCommands) + " extra copies");
        MK2FakeBoard board(false);
        // The board reports its sensors (a dual-line exit) but acknowledges nothing.
        std::atomic<bool> reporting{true};
        std::thread reporter([&] {
            while (reporting)
            {
                board.send(std::string("\x1C\xE3\x00\xFF", 4));
                std::this_thread::sleep_for(300ms);
            }
        });
        struct Join
        {
            std::atomic<bool>& flag;
            std::thread& thread;
            ~Join()
            {
                flag = false;
                thread.join();
            }
        } join{reporting, reporter};
        StationProcess station("sco-cb-%%%%-%%%%-%%%%");
        configure(station, board, c.extraCommands);
        station.start("QB");
        ASSERT_TRUE(station.running()) << station.out();
        // Runs wait behind the unanswered commands.
        ASSERT_TRUE(waitUntil(
            [&] { return station.mainLog().find("copies of command: 67(43)added to send buffer") != std::string::npos; },
            60s))
            << station.mainLog();
        reporting = false;
        board.m_ackDelayMs = c.ackDelayMs;
        board.m_acknowledge = true;
        const auto stopped = std::chrono::steady_clock::now();
        if (c.signal == SIGINT)
        {
            EXPECT_EQ(0, station.stop()) << station.out();
        }
        else
        {
            ASSERT_EQ(0, kill(station.pid(), c.signal));
            ASSERT_TRUE(station.running(2)) << station.out();
            board.m_ackDelayMs = 0;
            EXPECT_EQ(0, station.stop()) << station.out();
        }
        // Every belt's stop letter reached the wire.
        const std::string wire = wireFrom(board, stopped);
        for (const char letter : kBeltStops)
        {
            EXPECT_NE(std::string::npos, wire.find(letter)) << letter << " never sent: " << wire;
        }
        // What each stop of the driver wrote, in the order written (a resend
        // is logged apart): at a restart the first driver's stop, and the
        // second's at the end. The command on the wire when the stop took hold
        // went before it; so may the first copies of stops given before the
        // driver's own, which were waiting then. From the driver's first own
        // letter on, only its letters go, every round in order. A restarted
        // driver may be stopped before its first request: its stop is a
        // stop of its own.
        const std::string log = station.mainLog();
        const std::string marker = "Send command: ";
        std::string expected;
        for (int copy = 0; copy <= c.extraCommands; ++copy)
        {
            expected += kStopSequence;
        }
        std::size_t stops = 0;
        for (std::size_t at = log.find("TRACE Stop Module"); at != std::string::npos;
             at = log.find("TRACE Stop Module", at + 1))
        {
            ++stops;
            const std::size_t from = log.find("Stop letters follow ", at);
            const std::size_t own = log.find("copies of command: 66(42)added", log.find("stop(): stop all belts", at));
            // The module's stop returns once the driver's has: the next module stops.
            const std::size_t end = log.find("TRACE Stop module ", at);
            ASSERT_LT(from, own) << log.substr(at, 20000);
            ASSERT_LT(own, end) << log.substr(at, 20000);
            std::string before;
            std::string sent;
            for (std::size_t line = log.find(marker, from); line < end; line = log.find(marker, line + 1))
            {
                (line < own ? before : sent).push_back(static_cast<char>(std::stoi(log.substr(line + marker.size(), 3))));
            }
            for (const char letter : before)
            {
                EXPECT_NE(std::string::npos, kStopSequence.find(letter)) << "stop " << stops << ": " << before;
                EXPECT_EQ(1u, count(before, std::string(1, letter))) << "stop " << stops << ": " << before;
            }
            EXPECT_EQ(expected, sent) << "stop " << stops;
        }
        EXPECT_EQ(c.signal == SIGINT ? 1u : 2u, stops);
        // The wire ends the same way, unless an answer came too late and a
        // letter went out twice.
        if (c.signal == SIGINT && log.find("Resending command", log.find("TRACE Stop Module")) == std::string::npos)
        {
            ASSERT_GE(wire.size(), kStopSequence.size()) << wire;
            EXPECT_EQ(kStopSequence, wire.substr(wire.size() - kStopSequence.size())) << wire;
        }
    }
}

} // namespace
