// The dual line through the module: start-up from the board's reports,
// sessions on the bottom lanes, a full lane handed over, receipts on disk.
#include <atomic>
#include <string>

#include <gtest/gtest.h>

#include "LibExitLogic/Test/ExitLogicHarness.h"
#include "LibExitLogic/Test/TempWorkingDirectory.h"
#include "LibLogger/Test/ScopedLogDirectory.h"
#include "LibLogger/Test/WaitFor.h"

namespace zarn {
namespace sco {
namespace {

using test::ExitLogicHarness;
using test::ScopedLogDirectory;
using test::waitFor;

size_t count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    {
        ++n;
    }
    return n;
}

TEST(DualLineTest, ConfigurationAndSensorsInEitherOrderStartTheLineOnce)
{
    for (const bool configurationFirst : {true, false})
    {
        ScopedLogDirectory logs;
        test::TempWorkingDirectory folder;
        ExitLogicHarness exit;
        ASSERT_TRUE(exit.module->init("QB"));
        if (configurationFirst)
        {
            exit.machine(2, -1, 500);
            exit.sensorsOff();
        }
        else
        {
            exit.sensorsOff();
            exit.sensor(3, true); // a change before the configuration is kept
            exit.sensor(12, true); // and ids above 5, though they do not count
            exit.machine(2, -1, 500);
        }
        exit.machine(0); // only the first configuration counts
        exit.sensorsOff();
        ASSERT_TRUE(waitFor([&] { return logs.text().find("Send StartupDoneEvent to stateMachines") != std::string::npos; }))
            << configurationFirst;
        exit.stop();
        const std::string text = logs.text();
        EXPECT_EQ(1u, count(text, "Create statemachine of type 'dual line'"));
        EXPECT_EQ(configurationFirst ? 1u : 3u,
                  count(text, configurationFirst ? "Initial machine configuration received but not sensor values"
                                                 : "Initial sensor values received but not machine configuration"));
        EXPECT_NE(std::string::npos, text.find("Machine configuration received after initiation sequence have been "
                                                "started, ignore configuration"));
        EXPECT_NE(std::string::npos, text.find("Adding: 2.77778 seconds to belt timers to cover for additional belt "
                                                "length: 500mm at a speed of: 180mm/s"));
        EXPECT_NE(std::string::npos, text.find("packBeltLengthMs: 8277ms, packBeltEmptyTimeoutSec: 11s"));
        EXPECT_NE(std::string::npos, text.find("Set beltID for pack belt: Bottom left to: 6"));
        if (!configurationFirst)
        {
            EXPECT_NE(std::string::npos, text.find("processSensors, BeltName:BOTTOM_RIGHT sensorId: 12 activated: 1"));
        }
        EXPECT_EQ(0, exit.board.callsAfterClose());
    }
}

TEST(DualLineTest, ASessionFillsItsLaneAndFollowsItsGoodsToTheOtherLane)
{
    ScopedLogDirectory logs;
    test::TempWorkingDirectory folder;
    std::string customerId;
    {
        ExitLogicHarness exit;
        exit.configuration.set("EXIT", "ONE_BELT_DUAL_LINE_PACK_BELT_LENGTH_MS", "400");
        exit.configuration.set("EXIT", "PACK_BELT_FULL_TIMEOUT_SEC", "1");
        exit.configuration.set("EXIT", "PACK_BELT_EMPTY_TIMEOUT_SEC", "1");
        std::atomic<bool> switched(false);
        exit.first.onFull = [&](bool) { switched = exit.control().switchExitBelt(); };
        ASSERT_TRUE(exit.module->init("QB"));
        exit.machine(2);
        exit.sensorsOff();

        // Both bottom lanes start FULL and report EMPTY once idle after the empty time-out.
        ASSERT_TRUE(waitFor([&] {
            const std::string text = logs.text();
            return text.find("Belt Bottom left reporting status EMPTY") != std::string::npos
                && text.find("Belt Bottom right reporting status EMPTY") != std::string::npos;
        }));
        EXPECT_GE(exit.board.runs(ControlBoardTypes::BI_customer_pack_belt_2), 1);
        EXPECT_GE(exit.board.runs(ControlBoardTypes::BI_exit_belt_separator), 1);
        EXPECT_TRUE(exit.control().isOkToStartSession("R1"));

        // Machine direction unknown: the priority lane is Bottom right; its arm
        // direction is left with the inverted default of exit type 2.
        exit.control().startSession("R1");
        EXPECT_EQ(ControlBoardTypes::DA_left, exit.board.armMoves().back());
        ASSERT_EQ(1u, exit.first.sessions().size());
        const test::RecordingExitObserver::Session session = exit.first.sessions()[0];
        EXPECT_EQ(ExitLogicTypes::BOTTOM_RIGHT, session.belt);
        EXPECT_EQ("R1", session.receiptId);
        EXPECT_EQ(36u, session.customerId.size());
        customerId = session.customerId;
        EXPECT_EQ(1u, exit.second.sessions().size());
        ASSERT_TRUE(waitFor(
            [&] { return folder.read("packBeltBottomRightReceiptMemory.txt") == "R1\tOPEN\t" + customerId; }));

        // The lane fills: FULL after the full time-out, the other lane is empty.
        exit.sensor(0, true);
        exit.sensor(1, true);
        ASSERT_TRUE(waitFor([&] { return !exit.first.fullReports().empty(); }));
        EXPECT_TRUE(exit.first.fullReports()[0]);
        ASSERT_TRUE(waitFor([&] { return switched.load(); }));
        // The arm moves on the switch worker.
        ASSERT_TRUE(waitFor([&] { return exit.board.armMoves().back() == ControlBoardTypes::DA_right; }));
        ASSERT_TRUE(waitFor([&] { return exit.second.armMoved() == 1; }));
        EXPECT_EQ(1, exit.first.armMoved());
        // After the pause the open receipt follows to the new lane.
        ASSERT_TRUE(waitFor(
            [&] { return folder.read("packBeltBottomLeftReceiptMemory.txt") == "R1\tOPEN\t" + customerId; }));

        // End of session: the full lane keeps its goods closed, the empty lane is cleared.
        exit.control().endSession(true);
        ASSERT_TRUE(waitFor(
            [&] { return folder.read("packBeltBottomRightReceiptMemory.txt") == "R1\tCLOSED\t" + customerId; }));
        ASSERT_TRUE(waitFor([&] { return folder.read("packBeltBottomLeftReceiptMemory.txt") == "\t\t"; }));
        exit.stop();
        EXPECT_EQ(0, exit.board.callsAfterClose());
        EXPECT_EQ(0, exit.first.callsAfterClose());
    }

    // A restart over the same folder finds the closed receipt on its lane.
    ExitLogicHarness again;
    ASSERT_TRUE(again.module->init("QB"));
    again.machine(2);
    again.sensorsOff();
    ASSERT_TRUE(waitFor([&] {
        return logs.text().find("Found receiptID: R1\tCLOSED\t" + customerId + " for pack belt: Bottom right")
            != std::string::npos;
    }));
    again.stop();
    EXPECT_EQ("R1\tCLOSED\t" + customerId, folder.read("packBeltBottomRightReceiptMemory.txt"));
}

} // namespace
} // namespace sco
} // namespace zarn
