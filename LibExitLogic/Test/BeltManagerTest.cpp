// The belt managers: recorded fillings, the divider arm, lane switches and
// the single line's co-operation, with a recording board and line.
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LibExitLogic/Source/StateMachine/BeltManagerObserverInterface.h"
#include "LibExitLogic/Source/StateMachine/DualLineBeltManager.h"
#include "LibExitLogic/Source/StateMachine/SingleLineBeltManager.h"
#include "LibExitLogic/Test/RecordingControlBoard.h"
#include "LibLogger/Test/ScopedLogDirectory.h"
#include "LibLogger/Test/WaitFor.h"

namespace zarn {
namespace sco {
namespace {

using namespace exitLogic;

// Observer that turns each belt manager notification into one line of text, so a test can compare
// the whole sequence with a Calls vector. Notifications can come from the manager's switch thread
// while the test thread polls size(), so the list is guarded by the mutex.
class RecordingLine : public BeltManagerObserverInterface
{
public:
    void notifyBeltMode(BeltNameType belt, BeltMode mode) override
    {
        // Recorded as "mode <display name> <mode text>", for example "mode Top TRANSPORTATION".
        add("mode " + beltDisplayName(belt) + " " + beltModeText(mode));
    }
    void notifyInternalRunExit(BeltNameType belt) override { add("run " + beltDisplayName(belt)); }
    // The flag becomes "1" or "0", so "full 0" means the other belt was not reported empty.
    void notifyFull(bool otherBeltEmpty) override { add(std::string("full ") + (otherBeltEmpty ? "1" : "0")); }
    void notifyTransfer(BeltNameType from, BeltNameType to) override
    {
        // Stamped before it is counted: a reader that sees the call sees the stamp.
        transferAt = std::chrono::steady_clock::now();
        add("transfer " + beltDisplayName(from) + " to " + beltDisplayName(to));
    }

    // Returns everything recorded so far and leaves the list empty. The swap happens under the
    // lock, so the next take sees only later calls and each check consumes its own calls.
    std::vector<std::string> take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> result;
        result.swap(calls);
        return result;
    }
    // Does not consume the calls, so waitFor can poll until a given number has arrived.
    size_t size()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return calls.size();
    }

    // Set only by notifyTransfer and default-constructed until then. The switch test compares it
    // with its own start time.
    std::chrono::steady_clock::time_point transferAt;

private:
    void add(const std::string& call)
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(call);
    }

    std::mutex mutex;
    std::vector<std::string> calls;
};

// Type of the expected sequences compared with take().
typedef std::vector<std::string> Calls;

// Each known belt has a fixed speed. An id outside the known belts (7) yields 0 and an error in
// the log, while beltNameToString falls back to the number as text, negative ones included.
TEST(BeltManagerTest, NamesAndSpeeds)
{
    test::ScopedLogDirectory logs;
    EXPECT_EQ(240, BeltManagerBase::getBeltSpeedMMS(BELT_TOP));
    EXPECT_EQ(180, BeltManagerBase::getBeltSpeedMMS(BELT_BOTTOM_LEFT));
    EXPECT_EQ(0, BeltManagerBase::getBeltSpeedMMS(static_cast<BeltNameType>(7)));
    EXPECT_NE(std::string::npos, logs.text().find("Failed to get beltspeed for belt: 7"));
    EXPECT_EQ("Bottom right", BeltManagerBase::beltNameToString(BELT_BOTTOM_RIGHT));
    EXPECT_EQ("7", BeltManagerBase::beltNameToString(static_cast<BeltNameType>(7)));
    EXPECT_EQ("-1", BeltManagerBase::beltNameToString(static_cast<BeltNameType>(-1)));
}

// A new dual manager counts only the top belt as empty and both bottom lanes as full, with Bottom
// right active, and construction moves no arm. A SEMI report makes a lane neither full nor empty
// and is logged.
TEST(BeltManagerTest, AFreshDualManagerHasOnlyTheTopBeltEmpty)
{
    test::ScopedLogDirectory logs;
    RecordingLine line;
    test::RecordingControlBoard board;
    DualLineBeltManager manager(&line, &board, false);
    EXPECT_TRUE(manager.isEmpty(BELT_TOP));
    EXPECT_TRUE(manager.isFull(BELT_BOTTOM_LEFT));
    std::vector<BeltNameType> empty;
    manager.getEmptyBelts(empty);
    EXPECT_EQ(std::vector<BeltNameType>({BELT_TOP}), empty);
    EXPECT_EQ(BELT_BOTTOM_RIGHT, manager.getActiveBelt());
    EXPECT_TRUE(board.armMoves().empty());

    manager.notifyBeltStatus(BELT_BOTTOM_LEFT, SEMI);
    EXPECT_FALSE(manager.isFull(BELT_BOTTOM_LEFT));
    EXPECT_FALSE(manager.isEmpty(BELT_BOTTOM_LEFT));
    EXPECT_NE(std::string::npos, logs.text().find("Belt Bottom left reporting status SEMI"));
}

// The inverted flag mirrors the arm direction for each bottom lane. Each setActiveBelt on a bottom
// lane moves the arm once and sends three modes in the order Top, Bottom right, Bottom left.
TEST(BeltManagerTest, TheActiveLaneDecidesTheArmDirection)
{
    test::ScopedLogDirectory logs;
    struct Case
    {
        bool inverted;
        BeltNameType belt;
        ControlBoardTypes::DividerArmDirectionType arm;
    };
    const Case cases[] = {{false, BELT_BOTTOM_LEFT, ControlBoardTypes::DA_left},
                          {false, BELT_BOTTOM_RIGHT, ControlBoardTypes::DA_right},
                          {true, BELT_BOTTOM_LEFT, ControlBoardTypes::DA_right},
                          {true, BELT_BOTTOM_RIGHT, ControlBoardTypes::DA_left}};
    // A new line, board and manager for each case, so armMoves and take hold only that case's
    // calls.
    for (const Case& c : cases)
    {
        RecordingLine line;
        test::RecordingControlBoard board;
        DualLineBeltManager manager(&line, &board, c.inverted);
        manager.setActiveBelt(c.belt);
        EXPECT_EQ(std::vector<ControlBoardTypes::DividerArmDirectionType>({c.arm}), board.armMoves());
        EXPECT_EQ(Calls({"mode Top TRANSPORTATION", "mode Bottom right ARTICLE", "mode Bottom left ARTICLE"}),
                  line.take());
        EXPECT_EQ(c.belt, manager.getActiveBelt());
    }
    // Making the top belt active changes getActiveBelt but moves no arm and notifies nothing.
    RecordingLine line;
    test::RecordingControlBoard board;
    DualLineBeltManager manager(&line, &board, false);
    manager.setActiveBelt(BELT_TOP);
    EXPECT_EQ(BELT_TOP, manager.getActiveBelt());
    EXPECT_TRUE(board.armMoves().empty());
    EXPECT_TRUE(line.take().empty());
}

// With a 200 ms pause, the switch moves the arm and sends the three modes, then reports the
// transfer only after the pause. transferAt minus started proves this.
TEST(BeltManagerTest, ALaneSwitchMovesTheArmAndTransfersAfterThePause)
{
    test::ScopedLogDirectory logs;
    RecordingLine line;
    test::RecordingControlBoard board;
    DualLineBeltManager manager(&line, &board, false, DualLineBeltManager::LineEntry(),
                                boost::posix_time::milliseconds(200));
    const auto started = std::chrono::steady_clock::now();
    manager.startSwitchBeltsThread(BELT_BOTTOM_RIGHT, BELT_BOTTOM_LEFT);
    // Four calls: the three modes and then the transfer.
    ASSERT_TRUE(test::waitFor([&] { return line.size() == 4; }));
    EXPECT_GE(line.transferAt - started, std::chrono::milliseconds(200));
    EXPECT_EQ(Calls({"mode Top TRANSPORTATION", "mode Bottom right ARTICLE", "mode Bottom left ARTICLE",
                     "transfer Bottom right to Bottom left"}),
              line.take());
    EXPECT_EQ(std::vector<ControlBoardTypes::DividerArmDirectionType>({ControlBoardTypes::DA_left}), board.armMoves());
}

// The pause is 30 s, so only shutdown can end it within the 5 s bound.
TEST(BeltManagerTest, AShutdownEndsASwitchInItsPause)
{
    test::ScopedLogDirectory logs;
    RecordingLine line;
    test::RecordingControlBoard board;
    DualLineBeltManager manager(&line, &board, false, DualLineBeltManager::LineEntry(), boost::posix_time::seconds(30));
    manager.startSwitchBeltsThread(BELT_BOTTOM_RIGHT, BELT_BOTTOM_LEFT);
    // Started while the first switch is still in its pause; it must never run.
    manager.startSwitchBeltsThread(BELT_BOTTOM_LEFT, BELT_BOTTOM_RIGHT);
    ASSERT_TRUE(test::waitFor([&] { return line.size() == 3; }));
    const auto before = std::chrono::steady_clock::now();
    manager.shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    // The three mode calls of the first switch are all that arrived.
    EXPECT_EQ(3u, line.take().size()); // no transfer, and the second switch never ran
    // A switch started after shutdown makes no arm move, so the count stays at the first switch's
    // single move.
    manager.startSwitchBeltsThread(BELT_BOTTOM_RIGHT, BELT_BOTTOM_LEFT);
    EXPECT_EQ(1u, board.armMoves().size());
}

// A default single manager starts with both belts full and co-operating.
TEST(BeltManagerTest, SingleManagerInDualModeSetsTheTopModeAndReportsBothFull)
{
    test::ScopedLogDirectory logs;
    RecordingLine line;
    test::RecordingControlBoard board;
    SingleLineBeltManager manager(&line, &board);
    EXPECT_TRUE(manager.isFull(BELT_TOP));
    EXPECT_TRUE(manager.isFull(BELT_BOTTOM));
    EXPECT_TRUE(manager.isBeltsCoOperating());

    // Both recorded full: the top belt keeps the goods.
    manager.notifyBeltStatus(BELT_BOTTOM, FULL);
    // Bottom FULL while the top is full puts the top into ARTICLE mode and reports full with the
    // other belt not empty.
    EXPECT_EQ(Calls({"mode Top ARTICLE", "full 0"}), line.take());
    manager.notifyBeltStatus(BELT_BOTTOM, SEMI);
    // Bottom SEMI sets the top back to TRANSPORTATION, and a top EMPTY report sends TRANSPORTATION
    // again.
    EXPECT_EQ(Calls({"mode Top TRANSPORTATION"}), line.take());
    manager.notifyBeltStatus(BELT_TOP, EMPTY);
    EXPECT_EQ(Calls({"mode Top TRANSPORTATION"}), line.take());
    manager.notifyBeltStatus(BELT_BOTTOM, FULL); // top empty: nothing
    EXPECT_TRUE(line.take().empty());
    manager.notifyBeltStatus(BELT_TOP, FULL);
    // The top filling again with the bottom still full reports only "full 0", with no mode call.
    EXPECT_EQ(Calls({"full 0"}), line.take());

    // An article removed from the bottom belt triggers an internal run of the top belt only when
    // the second argument is true.
    manager.notifyArticleRemoved(BELT_BOTTOM, false);
    EXPECT_TRUE(line.take().empty());
    manager.notifyArticleRemoved(BELT_BOTTOM, true);
    EXPECT_EQ(Calls({"run Top"}), line.take());
}

// After setCoOperationMode(SINGLE) both belts are in ARTICLE mode, and bottom SEMI or FULL reports
// notify nothing.
TEST(BeltManagerTest, SingleManagerGoesBackToDualWhenTheBottomBeltIsEmpty)
{
    test::ScopedLogDirectory logs;
    RecordingLine line;
    test::RecordingControlBoard board;
    SingleLineBeltManager manager(&line, &board, SingleLineBeltManager::LineEntry(),
                                  boost::posix_time::milliseconds(150));
    manager.setCoOperationMode(SINGLE);
    EXPECT_FALSE(manager.isBeltsCoOperating());
    EXPECT_EQ(Calls({"mode Top ARTICLE", "mode Bottom ARTICLE"}), line.take());
    manager.notifyBeltStatus(BELT_BOTTOM, SEMI);
    manager.notifyBeltStatus(BELT_BOTTOM, FULL);
    EXPECT_TRUE(line.take().empty());
    manager.notifyBeltStatus(BELT_TOP, FULL);
    // The top filling in single mode still reports "full 0".
    EXPECT_EQ(Calls({"full 0"}), line.take());

    // The bottom emptying brings the manager back to co-operation through a switch with a 150 ms
    // pause.
    manager.notifyBeltStatus(BELT_BOTTOM, EMPTY);
    // Five calls: two modes, the transfer from Top to Bottom, then a run of each belt. The arm
    // moves up and then down.
    ASSERT_TRUE(test::waitFor([&] { return line.size() == 5; }));
    EXPECT_TRUE(manager.isBeltsCoOperating());
    EXPECT_EQ(Calls({"mode Top TRANSPORTATION", "mode Bottom ARTICLE", "transfer Top to Bottom", "run Top",
                     "run Bottom"}),
              line.take());
    EXPECT_EQ(std::vector<ControlBoardTypes::DividerArmDirectionType>({ControlBoardTypes::DA_up,
                                                                        ControlBoardTypes::DA_down}),
              board.armMoves());
}

} // namespace
} // namespace sco
} // namespace zarn
