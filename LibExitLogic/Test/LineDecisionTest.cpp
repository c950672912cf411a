// The lines' decisions, called directly: belt motors, occupied and full
// reports, lanes, switches, sessions and settings. The belt machines run only
// where a test says so.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LibExitLogic/Source/StateMachine/DualLineStateMachineImplementation.h"
#include "LibExitLogic/Source/StateMachine/SingleLineStateMachineImplementation.h"
#include "LibExitLogic/Source/ExitLogicController.h"
#include "LibExitLogic/Test/LineFixture.h"
#include "LibLogger/Test/WaitFor.h"

namespace zarn {
namespace sco {
namespace {

using namespace exitLogic;

typedef test::LineFixture DualLineDecisionTest;
typedef test::LineFixture SingleLineDecisionTest;

TEST_F(DualLineDecisionTest, OnTheOneBeltLayoutALaneStillRunningKeepsTheSharedMotorOn)
{
    make(0);
    EXPECT_TRUE(line->startBelt(BELT_BOTTOM_RIGHT, ControlBoardTypes::BI_customer_pack_belt_1));
    EXPECT_TRUE(line->stopBelt(BELT_BOTTOM_LEFT, ControlBoardTypes::BI_customer_pack_belt_1));
    EXPECT_EQ(1, board.runs(ControlBoardTypes::BI_customer_pack_belt_1));
    EXPECT_EQ(0, board.stops(ControlBoardTypes::BI_customer_pack_belt_1));
    EXPECT_TRUE(line->stopBelt(BELT_BOTTOM_RIGHT, ControlBoardTypes::BI_customer_pack_belt_1));
    EXPECT_EQ(1, board.stops(ControlBoardTypes::BI_customer_pack_belt_1));
    EXPECT_TRUE(line->stopBelt(BELT_BOTTOM_LEFT, ControlBoardTypes::BI_customer_pack_belt_1));
    EXPECT_EQ(2, board.stops(ControlBoardTypes::BI_customer_pack_belt_1));
}

TEST_F(DualLineDecisionTest, OccupiedAndFullFollowTheBottomLanes)
{
    make(2);
    // Full reports wait for the end of start-up.
    line->notifyBeltStatus(BELT_BOTTOM_RIGHT, FULL);
    EXPECT_TRUE(observer.fullReports().empty());
    EXPECT_NE(std::string::npos, logs.text().find("Skip notifyFull with otherPackBeltEmpty: 0 since startup is not finished yet"));
    line->startupDone();

    line->notifyBeltStatus(BELT_BOTTOM_LEFT, SEMI);
    EXPECT_TRUE(observer.occupiedReports().back());
    line->notifyBeltStatus(BELT_BOTTOM_LEFT, FULL);
    line->notifyBeltStatus(BELT_BOTTOM_RIGHT, FULL); // the active lane, the other one full
    EXPECT_EQ(std::vector<bool>({false}), observer.fullReports());
    line->notifyBeltStatus(BELT_BOTTOM_LEFT, EMPTY); // the active lane is full: take the other
    EXPECT_EQ(std::vector<bool>({false, true}), observer.fullReports());
    EXPECT_FALSE(observer.occupiedReports().back());
    line->notifyBeltStatus(BELT_BOTTOM_LEFT, FULL); // not the active lane
    line->notifyBeltStatus(BELT_TOP, SEMI);
    EXPECT_EQ(2u, observer.fullReports().size());
    EXPECT_TRUE(observer.occupiedReports().back());
    EXPECT_NE(std::string::npos, logs.text().find("Belt statistics ignored since failure in type conversion(s)"));
}

TEST_F(DualLineDecisionTest, ASessionTakesThePriorityLaneOfTheMachineDirection)
{
    make(2, 1);
    EXPECT_FALSE(line->isOkToStartSession("R1"));
    line->notifyBeltStatus(BELT_BOTTOM_RIGHT, EMPTY);
    line->notifyBeltStatus(BELT_BOTTOM_LEFT, EMPTY);
    EXPECT_TRUE(line->isOkToStartSession("R1"));
    line->startSession("R1");
    ASSERT_EQ(1u, observer.sessions().size());
    EXPECT_EQ(ExitLogicTypes::BOTTOM_LEFT, observer.sessions()[0].belt);
    // Bottom left with the inverted arm of exit type 2.
    EXPECT_EQ(ControlBoardTypes::DA_right, board.armMoves().back());
    flush();
    EXPECT_EQ("R1\tOPEN\t" + observer.sessions()[0].customerId, folder.read("packBeltBottomLeftReceiptMemory.txt"));

    // A partly filled lane is only for its own receipt, which keeps its customer.
    line->notifyBeltStatus(BELT_BOTTOM_LEFT, SEMI);
    line->notifyBeltStatus(BELT_BOTTOM_RIGHT, FULL);
    EXPECT_FALSE(line->isOkToStartSession("R2"));
    EXPECT_FALSE(line->isOkToStartSession(""));
    EXPECT_TRUE(line->isOkToStartSession("R1"));
    line->startSession("R1");
    ASSERT_EQ(2u, observer.sessions().size());
    EXPECT_EQ(observer.sessions()[0].customerId, observer.sessions()[1].customerId);

    const size_t occupiedBefore = observer.occupiedReports().size();
    line->startSession("R2");
    EXPECT_EQ(2u, observer.sessions().size());
    EXPECT_EQ(occupiedBefore + 1, observer.occupiedReports().size());
    EXPECT_NE(std::string::npos, logs.text().find("Failed to Start session with receipt ID: R2"));
}

TEST_F(DualLineDecisionTest, ALaneSwitchNeedsAnUsableOtherLaneAndCarriesTheOpenReceipt)
{
    make(2);
    line->startupDone();
    line->notifyBeltStatus(BELT_BOTTOM_RIGHT, EMPTY);
    line->startSession("R1"); // Bottom right
    flush();
    line->notifyBeltStatus(BELT_BOTTOM_LEFT, FULL);
    EXPECT_FALSE(line->switchExitBelt());
    EXPECT_EQ(0, observer.armMoved());
    line->notifyBeltStatus(BELT_BOTTOM_LEFT, EMPTY);
    EXPECT_TRUE(line->switchExitBelt());
    EXPECT_EQ(1, observer.armMoved());
    const std::string record = "R1\tOPEN\t" + observer.sessions()[0].customerId;
    ASSERT_TRUE(test::waitFor([&] {
        flush();
        return folder.read("packBeltBottomLeftReceiptMemory.txt") == record;
    }));
    EXPECT_EQ(ControlBoardTypes::DA_right, board.armMoves().back());
}

TEST_F(SingleLineDecisionTest, SessionsOnTheTopBeltAloneOrOnBoth)
{
    make(1);
    // Both belts count as full until they report: occupied.
    EXPECT_FALSE(line->isOkToStartSession("R1"));
    line->notifyBeltStatus(BELT_TOP, EMPTY);
    EXPECT_FALSE(observer.occupiedReports().back());
    EXPECT_TRUE(line->isOkToStartSession("R1"));
    // The bottom belt is not empty: the top belt alone, belts apart.
    line->startSession("R1");
    ASSERT_EQ(1u, observer.sessions().size());
    EXPECT_EQ(ExitLogicTypes::TOP, observer.sessions()[0].belt);
    EXPECT_EQ(ControlBoardTypes::DA_up, board.armMoves().back());
    flush();
    // The same receipt again: the stored customer, nothing changed.
    line->startSession("R1");
    ASSERT_EQ(2u, observer.sessions().size());
    EXPECT_EQ(ExitLogicTypes::TOP, observer.sessions()[1].belt);
    EXPECT_EQ(observer.sessions()[0].customerId, observer.sessions()[1].customerId);
    EXPECT_FALSE(line->switchExitBelt());

    // Another receipt while goods lie on the top belt: refused, occupied reported.
    line->notifyBeltStatus(BELT_TOP, SEMI);
    const size_t occupiedBefore = observer.occupiedReports().size();
    line->startSession("R2");
    EXPECT_EQ(2u, observer.sessions().size());
    EXPECT_EQ(occupiedBefore + 1, observer.occupiedReports().size());
    EXPECT_TRUE(observer.occupiedReports().back());
}

TEST_F(SingleLineDecisionTest, APartedBottomBeltHoldingASessionIgnoresRuns)
{
    folder.write("packBeltTopReceiptMemory.txt", "R2\tOPEN\tC2");
    folder.write("packBeltBottomReceiptMemory.txt", "R1\tCLOSED\tC1");
    // Long enough that the state before the transfer can be read on a loaded machine.
    switchPause = boost::posix_time::seconds(1);
    make(1);
    EXPECT_FALSE(line->getActOnRunExitEvent(BELT_BOTTOM));
    EXPECT_TRUE(line->getActOnRunExitEvent(BELT_TOP));
    // Emptied: the closed receipt goes, and the belts work as one again.
    line->notifyBeltStatus(BELT_BOTTOM, EMPTY);
    flush();
    EXPECT_TRUE(line->getActOnRunExitEvent(BELT_BOTTOM));
    EXPECT_EQ("\t\t", folder.read("packBeltBottomReceiptMemory.txt"));
    ASSERT_TRUE(test::waitFor([&] {
        flush();
        return folder.read("packBeltBottomReceiptMemory.txt") == "R2\tOPEN\tC2";
    }));
    EXPECT_EQ(ControlBoardTypes::DA_down, board.armMoves().back());
}

TEST_F(SingleLineDecisionTest, SettingsOfZeroOrBelowFallBackToTheirDefaults)
{
    configuration.set("EXIT", "SINGLE_LINE_PACK_BELT_LENGTH_MS", "0");
    configuration.set("EXIT", "PACK_BELT_EMPTY_TIMEOUT_SEC", "-2");
    configuration.set("EXIT", "SINGLE_LINE_PACK_BELT_SYNC_RUN_RATIO", "0");
    make(1);
    const std::string text = logs.text();
    EXPECT_NE(std::string::npos, text.find("BELT_BOTTOM: packBeltLengthMs: 7500ms, packBeltEmptyTimeoutSec: 8s"));
    EXPECT_NE(std::string::npos, text.find("EXIT/PACK_BELT_EMPTY_TIMEOUT_SEC must be above 0, not -2; using 8"));
    EXPECT_NE(std::string::npos, text.find("EXIT/SINGLE_LINE_PACK_BELT_SYNC_RUN_RATIO must be above 0"));
}

TEST_F(SingleLineDecisionTest, AReceiptIdWithAControlCharacterMatchesItsOwnSession)
{
    make(1);
    ExitLogicController controller;
    controller.setStateMachineInterface(line.get());
    line->notifyBeltStatus(BELT_TOP, EMPTY);
    const std::string id = std::string("R\x01") + "1";
    EXPECT_TRUE(controller.isOkToStartSession(id));
    controller.startSession(id);
    flush();
    ASSERT_EQ(1u, observer.sessions().size());
    const std::string customer = observer.sessions()[0].customerId;
    EXPECT_EQ("R 1\tOPEN\t" + customer, folder.read("packBeltTopReceiptMemory.txt"));

    // Goods on the top belt: only the same receipt may go on, with its customer.
    line->notifyBeltStatus(BELT_TOP, SEMI);
    EXPECT_TRUE(controller.isOkToStartSession(id));
    controller.startSession(id);
    ASSERT_EQ(2u, observer.sessions().size());
    EXPECT_EQ(customer, observer.sessions()[1].customerId);

    // The end of the session finds it: closed, kept on the belt that is not empty.
    controller.endSession(false);
    flush();
    EXPECT_EQ("R 1\tCLOSED\t" + customer, folder.read("packBeltTopReceiptMemory.txt"));
    EXPECT_EQ(std::string::npos, logs.text().find("No belt with current receipt"));
}

TEST(LineSettingsTest, RatiosAndLengthsTooLargeFallBackToTheirDefaults)
{
    const struct
    {
        const char* key;
        const char* value;
    } cases[] = {
        {"SINGLE_LINE_PACK_BELT_SYNC_RUN_RATIO", "1e300"},
        {"SINGLE_LINE_PACK_BELT_SYNC_RUN_RATIO", "inf"},
        {"SINGLE_LINE_PACK_BELT_LENGTH_MS", "2147483647"},
    };
    for (const auto& setting : cases)
    {
        SCOPED_TRACE(std::string(setting.key) + "=" + setting.value);
        test::LineRig rig;
        rig.configuration.set("EXIT", setting.key, setting.value);
        rig.make(1);
        rig.runMachines();
        rig.line->start();
        rig.runMachines();
        EXPECT_NE(std::string::npos, rig.logs.text().find(std::string("EXIT/") + setting.key + " must be at most"));
        // The bottom belt's delayed start-up run comes after the default sync
        // time of 0.75 x 7500 ms, neither at once nor ever so late.
        rig.after(5600);
        EXPECT_EQ(0, rig.board.runs(ControlBoardTypes::BI_customer_pack_belt_1));
        rig.after(50);
        EXPECT_EQ(1, rig.board.runs(ControlBoardTypes::BI_customer_pack_belt_1));
    }
}

} // namespace
} // namespace sco
} // namespace zarn
