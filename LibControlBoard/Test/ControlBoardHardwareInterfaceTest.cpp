/*
 * Tests the board base class through FakeBoard: ping supervision, counting of missed pings, the
 * status check, stop, and teardown while pings may be pending. makeBoard opens the fake's
 * recording medium on "/dev/fake" and sets a 20 ms ping interval, so supervision runs quickly.
 * init arms the supervision. A ping script, endSupervision or stop ends it.
 */
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "LibControlBoard/Test/ControlBoardTestSupport.h"
#include "LibLogger/Test/ScopedLogDirectory.h"
#include "LibLogger/Test/WaitFor.h"

namespace zarn {
namespace sco {
namespace {

using namespace std::chrono_literals;
using test::FakeBoard;

// A short interval so a test sees several pings within a few hundred milliseconds.
ControlBoardTiming fastPing()
{
    ControlBoardTiming timing;
    timing.pingInterval = std::chrono::milliseconds(20);
    return timing;
}

// Each board gets its own SharedData. start() opens the recording medium because m_opens defaults
// to true, which the status check needs.
std::unique_ptr<FakeBoard> makeBoard(bool testMode = false)
{
    std::unique_ptr<FakeBoard> board(new FakeBoard(test::boardConfig("1", "/dev/fake"),
                                                   boost::shared_ptr<SharedData>(new SharedData()), testMode,
                                                   fastPing()));
    board->start();
    return board;
}

TEST(BoardBaseTest, OneMissedPingIsToleratedTheSecondFailsAndAnAnswerRecovers)
{
    struct Case
    {
        std::vector<bool> answers;
        int missed;
        bool healthy;
    };
    // Each failed ping adds one to the miss count, and an answered ping resets it to 0. The board
    // counts as healthy while fewer than two pings in a row are missed. For example {true, false,
    // false, false} ends with 3 missed and unhealthy.
    const Case cases[] = {{{true}, 0, true},
                          {{false}, 1, true},
                          {{false, false}, 2, false},
                          {{false, false, true}, 0, true},
                          {{true, false, false, false}, 3, false}};
    test::ScopedLogDirectory logs;
    for (const Case& c : cases)
    {
        std::unique_ptr<FakeBoard> board = makeBoard();
        // The script must be set before init so the first ping already reads from it. FakeBoard
        // ends supervision after the last entry.
        board->setScript(c.answers);
        board->init();
        // Pings run on the supervision's own schedule, so the test polls until the script is used
        // up.
        ASSERT_TRUE(test::waitFor([&] { return board->m_pings >= static_cast<int>(c.answers.size()); }));
        board->endSupervision(); // waits for the last ping's handler
        EXPECT_EQ(c.missed, board->missedPings()) << c.answers.size();
        ControlBoardResponseStatusType status = initializing;
        // With the medium open, status is set to the board's last response (ack here) even when
        // the board is unhealthy.
        EXPECT_EQ(c.healthy, board->checkStatus(status)) << c.answers.size();
        EXPECT_EQ(c.healthy, board->controlBoardIsOK()) << c.answers.size();
        EXPECT_EQ(ack, status);
        // No ping may follow the script's last answer, because supervision ended inside that ping.
        EXPECT_EQ(static_cast<int>(c.answers.size()), board->m_pings.load());
    }
    EXPECT_NE(std::string::npos, logs.text().find("Ping failed"));
}

TEST(BoardBaseTest, NoPingBeforeInit)
{
    test::ScopedLogDirectory logs;
    std::unique_ptr<FakeBoard> board = makeBoard();
    // 100 ms is five ping intervals, so any ping armed by start() alone would show here.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(0, board->m_pings);
}

TEST(BoardBaseTest, ClosedMediumFailsTheCheckAndTestModeForcesAck)
{
    test::ScopedLogDirectory logs;
    std::unique_ptr<FakeBoard> board = makeBoard();
    // With the medium closed the check fails before it touches status.
    board->m_recordingMedium->m_open = false;
    ControlBoardResponseStatusType status = machine_off;
    EXPECT_FALSE(board->checkStatus(status));
    EXPECT_EQ(machine_off, status); // left as it was

    // In test mode a board with NAK responses and failing pings still checks as healthy with
    // status ack. The wait goes past the two-miss limit first.
    std::unique_ptr<FakeBoard> simulated = makeBoard(true);
    simulated->m_response = nak;
    simulated->m_pingAnswer = false;
    simulated->init();
    ASSERT_TRUE(test::waitFor([&] { return simulated->missedPings() >= 3; }));
    EXPECT_TRUE(simulated->checkStatus(status));
    EXPECT_EQ(ack, status);
}

TEST(BoardBaseTest, StopZeroesEveryBeltAndEndsTheSupervision)
{
    test::ScopedLogDirectory logs;
    std::unique_ptr<FakeBoard> board = makeBoard();
    board->init();
    ASSERT_TRUE(test::waitFor([&] { return board->m_pings >= 1; }));
    // stop sends setBeltSpeedAll with every belt listed, then ends supervision, so the ping count
    // must not change during the next five intervals.
    board->stop();
    EXPECT_EQ("setBeltSpeedAll 0 100 0:1 1:1 2:1 3:1 4:1 5:1 6:1", board->lastCall());
    const int pings = board->m_pings;
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(pings, board->m_pings);
    EXPECT_NE(std::string::npos, logs.text().find("stop(): stop all belts"));
}

// Boards are made and dropped again at every restart; a ping must never reach
// a board that is gone.
TEST(BoardBaseTest, CreateAndDestroyWithAndWithoutStop)
{
    // Passes vary init (even passes), a 0 to 40 ms wait, and stop (every third pass), so some
    // boards are destroyed with supervision still armed. The destructor's shutdownBase must end it
    // first.
    test::ScopedLogDirectory logs(Logger::INFO);
    for (int pass = 0; pass < 20; ++pass)
    {
        std::unique_ptr<FakeBoard> board = makeBoard();
        if (pass % 2 == 0)
        {
            board->init();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(pass % 5 * 10));
        if (pass % 3 == 0)
        {
            board->stop();
        }
    }
}

TEST(BoardBaseTest, TestHookOfAnotherTypeIsNotKept)
{
    test::ScopedLogDirectory logs;
    std::unique_ptr<FakeBoard> board = makeBoard();
    // Passes an empty pointer of the MKII test interface type and checks only that the setter
    // logged.
    boost::shared_ptr<ControlBoardMKIITestInterface> empty;
    board->setControlBoardTestInterface(empty);
    EXPECT_NE(std::string::npos, logs.text().find("setControlBoardTestInterface()"));
}

} // namespace
} // namespace sco
} // namespace zarn
