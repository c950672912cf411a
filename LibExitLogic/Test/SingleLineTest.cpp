// The single line after a restart: the stored receipts choose how the two
// belts work together.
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
using test::waitFor;

// Receipt memory files in the temporary working directory that the harness reads at start.
const char* const kTop = "packBeltTopReceiptMemory.txt";
const char* const kBottom = "packBeltBottomReceiptMemory.txt";

// The search restarts one character past each hit, so overlapping matches count: "aa" in "aaa"
// gives 2.
size_t count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    {
        ++n;
    }
    return n;
}

// Returns false if waitFor gives up before the text shows up in the log.
bool logged(const test::ScopedLogDirectory& logs, const std::string& text)
{
    return waitFor([&] { return logs.text().find(text) != std::string::npos; });
}

TEST(SingleLineTest, AReceiptOnlyOnTheTopBeltMakesTheBeltsWorkAsOne)
{
    test::ScopedLogDirectory logs;
    test::TempWorkingDirectory folder;
    folder.write(kTop, "R1\tOPEN\tC1");
    // The second pass restarts over the files that the first pass left behind, where the bottom
    // belt now holds the copy of the top record. It must still choose the same mode and leave both
    // files as they are.
    for (int pass = 0; pass < 2; ++pass)
    {
        ExitLogicHarness exit;
        ASSERT_TRUE(exit.module->init("QB"));
        exit.machine(1);
        exit.sensorsOff();
        // The log text builds up over both passes, so pass n waits for its (n+1)th startup line.
        ASSERT_TRUE(waitFor([&] { return count(logs.text(), "Send StartupDoneEvent to stateMachines") == pass + 1u; }));
        exit.stop();
        EXPECT_EQ(std::vector<ControlBoardTypes::DividerArmDirectionType>({ControlBoardTypes::DA_down}),
                  exit.board.armMoves())
            << pass;
        EXPECT_EQ("R1\tOPEN\tC1", folder.read(kBottom)) << pass;
        EXPECT_EQ("R1\tOPEN\tC1", folder.read(kTop)) << pass;
        // No control board call arrives after the harness closed the board.
        EXPECT_EQ(0, exit.board.callsAfterClose());
    }
    // Checked after both passes, so neither start may have chosen SINGLE mode.
    EXPECT_NE(std::string::npos, logs.text().find("Belt Co-operation mode DUAL selected from stored receipt info"));
    EXPECT_EQ(std::string::npos, logs.text().find("SINGLE selected"));
}

TEST(SingleLineTest, DifferentReceiptsOnTheTwoBeltsKeepThemApart)
{
    test::ScopedLogDirectory logs;
    test::TempWorkingDirectory folder;
    folder.write(kTop, "R2\tOPEN\tC2");
    folder.write(kBottom, "R1\tCLOSED\tC1");
    ExitLogicHarness exit;
    ASSERT_TRUE(exit.module->init("QB"));
    exit.sensorsOff();
    exit.machine(1);
    ASSERT_TRUE(logged(logs, "Belt Co-operation mode SINGLE selected from stored receipt info"));
    ASSERT_TRUE(logged(logs, "Send StartupDoneEvent to stateMachines"));
    // The bottom belt holds a session: it ignores the run commands meanwhile.
    ASSERT_TRUE(waitFor([&] { return exit.board.runs(ControlBoardTypes::BI_exit_belt_separator) > 0; }));
    exit.stop();
    EXPECT_EQ(std::vector<ControlBoardTypes::DividerArmDirectionType>({ControlBoardTypes::DA_up}),
              exit.board.armMoves());
    EXPECT_EQ(0, exit.board.runs(ControlBoardTypes::BI_customer_pack_belt_1));
    EXPECT_EQ("R2\tOPEN\tC2", folder.read(kTop));
    EXPECT_EQ("R1\tCLOSED\tC1", folder.read(kBottom));
    EXPECT_NE(std::string::npos, logs.text().find("BELT_BOTTOM: packBeltLengthMs: 7500ms, packBeltEmptyTimeoutSec: 8s"));
}

TEST(SingleLineTest, ASessionOnEmptyBeltsUsesBothAndTheSameCustomer)
{
    test::ScopedLogDirectory logs;
    test::TempWorkingDirectory folder;
    ExitLogicHarness exit;
    exit.configuration.set("EXIT", "SINGLE_LINE_PACK_BELT_LENGTH_MS", "300");
    exit.configuration.set("EXIT", "PACK_BELT_EMPTY_TIMEOUT_SEC", "1");
    ASSERT_TRUE(exit.module->init("QB"));
    exit.machine(1, -1, 500);
    exit.sensorsOff();
    ASSERT_TRUE(logged(logs, "BELT_BOTTOM: packBeltLengthMs: 1688ms, packBeltEmptyTimeoutSec: 2s"));
    ASSERT_TRUE(logged(logs, "BELT_TOP: packBeltLengthMs: 1341ms, packBeltEmptyTimeoutSec: 2s"));
    // Occupied while the top belt is not known empty.
    EXPECT_FALSE(exit.control().isOkToStartSession("R1"));
    // Starting becomes allowed only once the empty timeout has passed with the sensors off.
    ASSERT_TRUE(waitFor([&] { return exit.control().isOkToStartSession("R1"); }));
    ASSERT_TRUE(logged(logs, "Belt Bottom reporting status EMPTY"));
    exit.control().startSession("R1");
    ASSERT_EQ(1u, exit.first.sessions().size());
    EXPECT_EQ(ExitLogicTypes::TOP_AND_BOTTOM, exit.first.sessions()[0].belt);
    const std::string customer = exit.first.sessions()[0].customerId;
    // The test checks only the length of the generated customer id, not its form.
    EXPECT_EQ(36u, customer.size());
    ASSERT_TRUE(waitFor([&] { return folder.read(kBottom) == "R1\tOPEN\t" + customer; }));
    EXPECT_EQ("R1\tOPEN\t" + customer, folder.read(kTop));
    // Both belts carry one shared session, so switching the exit belt is refused.
    EXPECT_FALSE(exit.control().switchExitBelt());
    exit.control().endSession(false);
    // Both belts are empty: both records are cleared.
    ASSERT_TRUE(waitFor([&] { return folder.read(kTop) == "\t\t" && folder.read(kBottom) == "\t\t"; }));
    exit.stop();
}

} // namespace
} // namespace sco
} // namespace zarn
