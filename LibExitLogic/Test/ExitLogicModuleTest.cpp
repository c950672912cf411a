// The module's life: wiring, start-up from the board's reports, commands
// before a line exists, stop at any moment and repeated passes.
#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>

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

// Waits through waitFor until the log contains the text, and returns waitFor's result.
bool logged(const ScopedLogDirectory& logs, const std::string& text)
{
    return waitFor([&] { return logs.text().find(text) != std::string::npos; });
}

// name() returns one shared string: getName on an instance returns the same object, which the
// address comparison checks.
TEST(ExitLogicModuleTest, NameIsTheClassName)
{
    ScopedLogDirectory logs;
    ExitLogic exitLogic;
    EXPECT_EQ("ExitLogic", ExitLogic::name());
    EXPECT_EQ(&ExitLogic::name(), &exitLogic.getName());
}

// init fails when no interfaces are set, and the reason is logged.
TEST(ExitLogicModuleTest, InitNeedsItsInterfacesAndIsNotRepeatedAfterStop)
{
    ScopedLogDirectory logs;
    {
        ExitLogic exitLogic;
        EXPECT_FALSE(exitLogic.init("QB"));
        EXPECT_NE(std::string::npos, logs.text().find("Interfaces not correctly initialized"));
    }
    ExitLogicHarness exit;
    // One null observer next to the harness's two real ones is enough to make init fail.
    exit.module->addExitLogicObserver(nullptr);
    EXPECT_FALSE(exit.module->init("QB"));

    ExitLogicHarness wired;
    EXPECT_TRUE(wired.module->init("QB"));
    wired.module->start();
    wired.stop();
    // After a start and stop the module refuses a second init.
    EXPECT_FALSE(wired.module->init("QB"));
}

// Until a machine configuration arrives there is no line. Queries answer false, commands and board
// reports change nothing, and neither the board nor the observers get any call.
TEST(ExitLogicModuleTest, CommandsBeforeALineExistsAreLoggedAndDropped)
{
    ScopedLogDirectory logs;
    ExitLogicHarness exit;
    ASSERT_TRUE(exit.module->init("QB"));
    ExitLogicControlInterface& control = exit.control();
    EXPECT_FALSE(control.isOkToStartSession("R-1"));
    EXPECT_FALSE(control.switchExitBelt());
    control.run();
    control.stop();
    control.startSession("R-1");
    control.endSession(true);
    control.setErrorFlag(true);
    control.setErrorFlag(false);
    exit.boardObserver().notifyControlBoardStatus(ControlBoardTypes::SS_off);
    exit.boardObserver().notifyTemperature(20, 21, 30);
    exit.stop();
    const std::string text = logs.text();
    // run is not logged as ignored, unlike startSession and setErrorFlag; the next test shows the
    // line acting on run and stop once it exists.
    EXPECT_EQ(std::string::npos, text.find("run command ignored"));
    EXPECT_NE(std::string::npos, text.find("startSession command ignored since StateMachine NOT created yet"));
    EXPECT_NE(std::string::npos, text.find("setErrorFlag command ignored since StateMachine NOT created yet"));
    EXPECT_TRUE(exit.board.beltCommands().empty());
    EXPECT_TRUE(exit.first.occupiedReports().empty());
}

// The flow commands the exit before the board has reported the machine: the
// last run or stop command is carried out once the line exists.
TEST(ExitLogicModuleTest, ARunOrStopBeforeTheLineExistsIsCarriedOutByTheLine)
{
    ScopedLogDirectory logs;
    test::TempWorkingDirectory folder;
    ExitLogicHarness exit;
    ASSERT_TRUE(exit.module->init("QB"));
    // stop comes last, so once machine type 0 brings up the line, the exit logs that it ignores
    // something because it is stopped, and pack belt 1 does not run.
    exit.control().run();
    exit.control().stop();
    exit.sensorsOff();
    exit.machine(0);
    ASSERT_TRUE(logged(logs, "ignored since the exit is stopped"));
    EXPECT_EQ(0, exit.board.runs(ControlBoardTypes::BI_customer_pack_belt_1));
    // A run after the line exists starts pack belt 1. The whole sequence must log no ERROR.
    exit.control().run();
    EXPECT_TRUE(waitFor([&] { return exit.board.runs(ControlBoardTypes::BI_customer_pack_belt_1) > 0; }));
    exit.stop();
    EXPECT_EQ(std::string::npos, logs.text().find(" ERROR "));
}

// Exit type 3 is logged as unsupported and no line is created. Sensors, sessions and run reach no
// belt, and no top receipt file is written.
TEST(ExitLogicModuleTest, AnUnsupportedExitTypeCreatesNoLine)
{
    ScopedLogDirectory logs;
    test::TempWorkingDirectory folder;
    ExitLogicHarness exit;
    ASSERT_TRUE(exit.module->init("QB"));
    exit.machine(3);
    exit.sensorsOff();
    ASSERT_TRUE(logged(logs, "Exit logic type: 3 is not supported by ExitLogic module"));
    exit.sensor(0, true);
    EXPECT_FALSE(exit.control().isOkToStartSession("R-1"));
    exit.control().startSession("R-1");
    exit.control().run();
    exit.stop();
    EXPECT_NE(std::string::npos, logs.text().find("startSession command ignored since StateMachine NOT created yet"));
    EXPECT_TRUE(exit.board.beltCommands().empty());
    EXPECT_FALSE(folder.exists("packBeltTopReceiptMemory.txt"));
}

TEST(ExitLogicModuleTest, AStopDuringTheStartUpWaitMeansTheLineNeverStarts)
{
    ScopedLogDirectory logs;
    test::TempWorkingDirectory folder;
    ExitLogic::Options options = test::shortExitTimes();
    // A 30 s start-up wait, so the stop below always falls inside it.
    options.startupWait = boost::posix_time::seconds(30);
    ExitLogicHarness exit(options);
    ASSERT_TRUE(exit.module->init("QB"));
    exit.sensorsOff();
    exit.machine(0);
    ASSERT_TRUE(logged(logs, "Let State machine react on initial sensor values, sleep 4s"));
    const auto before = std::chrono::steady_clock::now();
    exit.stop();
    // stop must cut the wait short rather than sleep it out.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    // Gives a worker that finishes late time to log or call the board before the checks.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::string text = logs.text();
    EXPECT_EQ(std::string::npos, text.find("Send StartupDoneEvent to stateMachines"));
    EXPECT_NE(std::string::npos, text.find("ExitLogic thread was stopped"));
    EXPECT_EQ(0, exit.board.runs(ControlBoardTypes::BI_customer_pack_belt_1));
    EXPECT_EQ(0, exit.board.callsAfterClose());
}

// Single line, type 1. The session starts as soon as the line accepts it and the module is stopped
// right after, yet the OPEN record with the customer id is on disk for both the top and the bottom
// belt.
TEST(ExitLogicModuleTest, ReceiptUpdatesRequestedBeforeStopAreOnDisk)
{
    ScopedLogDirectory logs;
    test::TempWorkingDirectory folder;
    ExitLogicHarness exit;
    exit.configuration.set("EXIT", "PACK_BELT_EMPTY_TIMEOUT_SEC", "1");
    exit.configuration.set("EXIT", "SINGLE_LINE_PACK_BELT_LENGTH_MS", "200");
    ASSERT_TRUE(exit.module->init("QB"));
    exit.machine(1);
    exit.sensorsOff();
    ASSERT_TRUE(waitFor([&] { return exit.control().isOkToStartSession("R1"); }));
    exit.control().startSession("R1");
    exit.stop();
    ASSERT_EQ(1u, exit.first.sessions().size());
    const std::string record = "R1\tOPEN\t" + exit.first.sessions()[0].customerId;
    EXPECT_EQ(record, folder.read("packBeltTopReceiptMemory.txt"));
    EXPECT_EQ(record, folder.read("packBeltBottomReceiptMemory.txt"));
}

// The line takes sessions during its start-up wait; their receipt records do
// not wait for its end to reach the disk, in this pass and in the next one.
TEST(ExitLogicModuleTest, AReceiptRecordAskedForDuringTheStartUpWaitIsOnDiskAtOnce)
{
    // Two passes over the same folder. Each session starts inside a 30 s start-up wait, and its
    // record must reach the disk without waiting for that wait to end.
    ScopedLogDirectory logs;
    test::TempWorkingDirectory folder;
    for (int pass = 0; pass < 2; ++pass)
    {
        ExitLogic::Options options = test::shortExitTimes();
        options.startupWait = boost::posix_time::seconds(30);
        ExitLogicHarness exit(options);
        exit.configuration.set("EXIT", "PACK_BELT_EMPTY_TIMEOUT_SEC", "1");
        exit.configuration.set("EXIT", "SINGLE_LINE_PACK_BELT_LENGTH_MS", "200");
        ASSERT_TRUE(exit.module->init("QB"));
        exit.machine(1);
        exit.sensorsOff();
        // The line accepts the session while it is still in the start-up wait.
        ASSERT_TRUE(waitFor([&] { return exit.control().isOkToStartSession("R" + std::to_string(pass)); }));
        const auto asked = std::chrono::steady_clock::now();
        exit.control().startSession("R" + std::to_string(pass));
        ASSERT_EQ(1u, exit.first.sessions().size());
        const std::string record = "R" + std::to_string(pass) + "\tOPEN\t" + exit.first.sessions()[0].customerId;
        EXPECT_TRUE(waitFor([&] { return folder.read("packBeltTopReceiptMemory.txt") == record; }))
            << folder.read("packBeltTopReceiptMemory.txt");
        const auto took = std::chrono::steady_clock::now() - asked;
        // Stores how many milliseconds the record took in the test report as recordMs0 and
        // recordMs1; no bound is asserted on it.
        RecordProperty("recordMs" + std::to_string(pass),
                       static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
        // Still in the wait: the line has not been started.
        EXPECT_EQ(std::string::npos, logs.text().find("Send StartupDoneEvent to stateMachines"));
        const auto stopping = std::chrono::steady_clock::now();
        exit.stop();
        // stop inside the wait returns within 5 s, and the start-up event is still never sent.
        EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(5));
        EXPECT_EQ(std::string::npos, logs.text().find("Send StartupDoneEvent to stateMachines"));
    }
}

// Create, init, stop and destroy again and again while the board reports
// sensors and the flow logic sends commands from threads of their own.
TEST(ExitLogicModuleTest, RepeatedPassesUnderConcurrentReportsAndCommandsRunClean)
{
    // Logs at INFO level for this test.
    ScopedLogDirectory logs(Logger::INFO);
    test::TempWorkingDirectory folder;
    // Four passes. The start-up wait alternates between 50 and 400 ms, pass % 3 gives machine
    // types 0, 1, 2, 0, and the run before stop grows from 250 to 700 ms.
    for (int pass = 0; pass < 4; ++pass)
    {
        ExitLogic::Options options = test::shortExitTimes();
        options.startupWait = boost::posix_time::milliseconds(pass % 2 == 0 ? 50 : 400);
        options.line.switchPause = boost::posix_time::milliseconds(50);
        std::unique_ptr<ExitLogicHarness> exit(new ExitLogicHarness(options));
        exit->configuration.set("EXIT", "ONE_BELT_DUAL_LINE_PACK_BELT_LENGTH_MS", "100");
        exit->configuration.set("EXIT", "SINGLE_LINE_PACK_BELT_LENGTH_MS", "100");
        // Switches the exit belt from inside the full notification, so the module is called again
        // from its own callback. The lambda captures the unique_ptr by reference.
        exit->first.onFull = [&exit](bool) { exit->control().switchExitBelt(); };
        ASSERT_TRUE(exit->module->init("QB"));
        std::atomic<bool> done(false);
        // Board thread: all sensors off, then the configuration, then a random sensor 0 to 5
        // switched on or off every 300 µs. The generator is seeded with the pass number, so each
        // pass repeats the same sequence.
        std::thread board([&] {
            std::mt19937 random(static_cast<unsigned>(pass));
            exit->sensorsOff();
            exit->machine(pass % 3);
            while (!done)
            {
                exit->sensor(static_cast<int>(random() % 6), random() % 2 == 0);
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            }
        });
        // Flow thread: cycles through seven commands every 500 µs on receipts R0 to R2, until done
        // is set.
        std::thread flow([&] {
            int n = 0;
            while (!done)
            {
                ExitLogicControlInterface& control = exit->control();
                const std::string receipt = "R" + std::to_string(n % 3);
                switch (n++ % 7)
                {
                case 0: control.run(); break;
                case 1: control.isOkToStartSession(receipt); break;
                case 2: control.startSession(receipt); break;
                case 3: control.switchExitBelt(); break;
                case 4: control.endSession(true); break;
                case 5: control.stop(); break;
                default: control.setErrorFlag(n % 2 == 0); break;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(250 + 150 * pass));
        // Stops while both threads keep calling. They go on for 50 ms after stop, so calls that
        // arrive after stop are exercised too.
        exit->stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        done = true;
        board.join();
        flow.join();
        // After close, no fake may have received any call in this pass.
        EXPECT_EQ(0, exit->board.callsAfterClose()) << pass;
        EXPECT_EQ(0, exit->first.callsAfterClose()) << pass;
        EXPECT_EQ(0, exit->second.callsAfterClose()) << pass;
        // Destroys the harness, with both threads already joined, before the next pass builds a
        // new one.
        exit.reset();
    }
}

// The observer's default methods are no-ops that can be called on a plain instance.
TEST(ExitLogicModuleTest, ObserverDefaultsDoNothing)
{
    ExitLogicObserverInterface observer;
    observer.occupied(true);
    observer.sessionExitBelt(ExitLogicTypes::BOTTOM_RIGHT, "C-1", "R-1");
    observer.dividerArmMoved();
    observer.notifyExitBeltFull(false);
}

} // namespace
} // namespace sco
} // namespace zarn
