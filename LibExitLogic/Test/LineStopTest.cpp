// A stop of the exit holds on every path that could start a belt: no belt runs
// again until the flow's next run command.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "LibExitLogic/Test/LineFixture.h"
#include "LibLogger/Test/WaitFor.h"

namespace zarn {
namespace sco {
namespace {

using namespace exitLogic;
using test::LineRig;

const int kOneBeltDual = ControlBoardTypes::MachineConfiguration::EB_one_belt_dual_line;
const int kSingle = ControlBoardTypes::MachineConfiguration::EB_single_line;
const int kDual = ControlBoardTypes::MachineConfiguration::EB_dual_line;
const int kBottom1End = ControlBoardTypes::SI_exit_bottom_1_belt_end;

// Belt runs commanded from this command on.
int runsFrom(const test::RecordingControlBoard& board, size_t from)
{
    const std::vector<test::RecordingControlBoard::BeltCommand> commands = board.beltCommands();
    int runs = 0;
    for (size_t i = from; i < commands.size(); ++i)
    {
        runs += commands[i].speed == ControlBoardTypes::BS_zero ? 0 : 1;
    }
    return runs;
}

// The belts whose latest command is not a stop.
std::vector<int> beltsNotStopped(const test::RecordingControlBoard& board)
{
    std::map<int, ControlBoardTypes::BeltSpeedType> latest;
    for (const test::RecordingControlBoard::BeltCommand& command : board.beltCommands())
    {
        latest[command.belt] = command.speed;
    }
    std::vector<int> running;
    for (const auto& belt : latest)
    {
        if (belt.second != ControlBoardTypes::BS_zero)
        {
            running.push_back(belt.first);
        }
    }
    return running;
}

// Up and started: the start-up runs are asked for.
void started(LineRig& rig, int exitBeltType)
{
    rig.make(exitBeltType);
    rig.runMachines();
    rig.line->start();
    rig.runMachines();
}

// ... and over.
void startedAndIdle(LineRig& rig, int exitBeltType)
{
    started(rig, exitBeltType);
    rig.after(30000);
}

// The flow's run: the active lane's delayed run falls due in 10 ms.
void delayedRunDueSoon(LineRig& rig)
{
    startedAndIdle(rig, kDual);
    rig.line->runExit();
    rig.runMachines();
    rig.after(3290);
}

struct StopCase
{
    const char* name;
    // Brings the line to where the stop finds it.
    std::function<void(LineRig&)> before;
    // The stop command, with what happens around it before the belts react.
    std::function<void(LineRig&)> stop;
    // What happens while the exit is stopped.
    std::function<void(LineRig&)> meanwhile;
};

void plainStop(LineRig& rig)
{
    rig.line->stopExit();
}

void articleTakenFromTheBeltEnd(LineRig& rig)
{
    rig.sensor(kBottom1End, true);
    rig.sensor(kBottom1End, false);
}

TEST(LineStopTest, NoBeltStartsAfterAStopUntilTheFlowRunsTheExitAgain)
{
    const std::vector<StopCase> cases = {
        {"article taken from the end of a dual line lane", [](LineRig& rig) { startedAndIdle(rig, kDual); },
         plainStop, articleTakenFromTheBeltEnd},
        {"article taken from the end of the single line's bottom belt",
         [](LineRig& rig) { startedAndIdle(rig, kSingle); }, plainStop, articleTakenFromTheBeltEnd},
        {"single line going back to joint working",
         [](LineRig& rig) {
             // Different receipts: the belts work apart until the bottom one is empty.
             rig.folder.write("packBeltTopReceiptMemory.txt", "R2\tOPEN\tC2");
             rig.folder.write("packBeltBottomReceiptMemory.txt", "R1\tCLOSED\tC1");
             startedAndIdle(rig, kSingle);
         },
         plainStop,
         [](LineRig& rig) {
             const size_t from = rig.board.beltCommands().size();
             // Emptied: after the pause the belt manager asks both belts to run.
             rig.line->notifyBeltStatus(BELT_BOTTOM, EMPTY);
             ASSERT_TRUE(test::waitFor([&] {
                 rig.runMachines();
                 const std::string text = rig.logs.text();
                 return runsFrom(rig.board, from) > 0
                     || (text.find("Internal run of belt Top ignored since the exit is stopped") != std::string::npos
                         && text.find("Internal run of belt Bottom ignored since the exit is stopped")
                                != std::string::npos);
             }));
         }},
        {"both lanes running on the shared motor of the one-belt layout",
         [](LineRig& rig) {
             started(rig, kOneBeltDual);
             // Both lanes' delayed start-up runs are under way.
             rig.after(3900);
             ASSERT_EQ(std::vector<int>({ControlBoardTypes::BI_exit_belt_separator,
                                         ControlBoardTypes::BI_customer_pack_belt_1}),
                       beltsNotStopped(rig.board));
         },
         plainStop, [](LineRig&) {}},
        {"delayed run expiring just after the stop was queued", delayedRunDueSoon,
         [](LineRig& rig) {
             rig.line->stopExit();
             rig.clock.advanceMs(20);
         },
         [](LineRig&) {}},
        {"delayed run expiring just before the stop was queued", delayedRunDueSoon,
         [](LineRig& rig) {
             rig.clock.advanceMs(20);
             rig.line->stopExit();
         },
         [](LineRig&) {}},
        {"partial run ending just before the stop was queued",
         [](LineRig& rig) {
             startedAndIdle(rig, kDual);
             rig.line->runExit();
             rig.runMachines();
             // The top belt's partial run ends in 10 ms.
             rig.after(2740);
         },
         [](LineRig& rig) {
             rig.clock.advanceMs(20);
             rig.line->stopExit();
         },
         [](LineRig&) {}},
    };
    for (const StopCase& stopCase : cases)
    {
        SCOPED_TRACE(stopCase.name);
        LineRig rig;
        stopCase.before(rig);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        const size_t atStop = rig.board.beltCommands().size();
        stopCase.stop(rig);
        rig.runMachines();
        // At once: every belt's latest command is its stop.
        EXPECT_EQ(std::vector<int>(), beltsNotStopped(rig.board));
        stopCase.meanwhile(rig);
        rig.after(30000);
        EXPECT_EQ(0, runsFrom(rig.board, atStop));

        const int topRuns = rig.board.runs(ControlBoardTypes::BI_exit_belt_separator);
        rig.line->runExit();
        rig.runMachines();
        EXPECT_EQ(topRuns + 1, rig.board.runs(ControlBoardTypes::BI_exit_belt_separator));
    }
}

// Exit type 2: each lane has a motor of its own, and the stop cuts both.
TEST(LineStopTest, TheNextRunRestartsEveryLaneTheStopCut)
{
    struct Case
    {
        const char* name;
        long before;      // from the start-up to the stop
        int laneRestarts; // runs of the two lanes after the next run command
    };
    const Case cases[] = {{"both lanes in their start-up runs", 3900, 2}, {"both lanes idle", 30000, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LineRig rig;
        started(rig, kDual);
        rig.after(c.before);
        rig.line->stopExit();
        rig.runMachines();
        EXPECT_EQ(std::vector<int>(), beltsNotStopped(rig.board));
        const auto laneRuns = [&] {
            return rig.board.runs(ControlBoardTypes::BI_customer_pack_belt_1) +
                   rig.board.runs(ControlBoardTypes::BI_customer_pack_belt_2);
        };
        const int before = laneRuns();
        rig.line->runExit();
        rig.runMachines();
        rig.after(4000); // the lanes' sync time
        EXPECT_EQ(before + c.laneRestarts, laneRuns());
    }
}

// On the belt machines' own thread: moves the belt clock on in small steps
// until the condition holds (at most a minute of belt time), then waits.
bool advanceUntil(LineRig& rig, const std::function<bool()>& condition)
{
    for (int step = 0; step < 1200 && !condition(); ++step)
    {
        rig.clock.advanceMs(50);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return test::waitFor(condition, std::chrono::milliseconds(3000));
}

// Exit type 2 on the belt machines' own thread: a stop cuts both lanes in
// their start-up runs. Then a run and a stop come back to back, or a stop
// comes while the resumed lanes' sync timers fall due; either way the next
// run restarts both lanes.
TEST(LineStopTest, NoRunOrTimerRacingAStopLosesWhatItCut)
{
    const ControlBoardTypes::BeltIdType left = ControlBoardTypes::BI_customer_pack_belt_2;
    const ControlBoardTypes::BeltIdType right = ControlBoardTypes::BI_customer_pack_belt_1;
    const ControlBoardTypes::BeltIdType top = ControlBoardTypes::BI_exit_belt_separator;
    for (const bool timersDueBehindTheStop : {false, true})
    {
        for (int round = 0; round < 20; ++round)
        {
            SCOPED_TRACE(std::string(timersDueBehindTheStop ? "timers due behind the stop" : "run and stop")
                         + ", round " + std::to_string(round));
            LineRig rig;
            rig.threaded = true;
            // While armed, the top belt's stop holds the machines' thread.
            std::mutex mutex;
            std::condition_variable changed;
            bool armed = false;
            bool held = false;
            rig.board.onBeltCommand = [&](const test::RecordingControlBoard::BeltCommand& command) {
                std::unique_lock<std::mutex> lock(mutex);
                if (armed && command.belt == top && command.speed == ControlBoardTypes::BS_zero)
                {
                    held = true;
                    changed.notify_all();
                    changed.wait(lock, [&] { return !armed; });
                }
            };
            rig.make(kDual);
            rig.line->start();
            ASSERT_TRUE(advanceUntil(rig, [&] { return rig.board.runs(left) > 0 && rig.board.runs(right) > 0; }));
            const auto stopped = [&](int leftStops, int rightStops) {
                return test::waitFor(
                    [&] { return rig.board.stops(left) > leftStops && rig.board.stops(right) > rightStops; });
            };
            int leftStops = rig.board.stops(left);
            int rightStops = rig.board.stops(right);
            rig.line->stopExit();
            ASSERT_TRUE(stopped(leftStops, rightStops));

            leftStops = rig.board.stops(left);
            rightStops = rig.board.stops(right);
            const size_t waitsBefore = rig.clock.pendingWaits();
            rig.line->runExit();
            if (timersDueBehindTheStop)
            {
                // The top belt's partial run and both lanes' resumes wait.
                ASSERT_TRUE(test::waitFor([&] { return rig.clock.pendingWaits() >= waitsBefore + 3; }));
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    armed = true;
                }
                rig.line->stopExit();
                {
                    std::unique_lock<std::mutex> lock(mutex);
                    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return held; }));
                }
                rig.clock.advanceMs(4000);
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    armed = false;
                    changed.notify_all();
                }
            }
            else
            {
                rig.line->stopExit();
            }
            ASSERT_TRUE(stopped(leftStops, rightStops));

            const int leftRuns = rig.board.runs(left);
            const int rightRuns = rig.board.runs(right);
            rig.line->runExit();
            EXPECT_TRUE(advanceUntil(
                rig, [&] { return rig.board.runs(left) > leftRuns && rig.board.runs(right) > rightRuns; }))
                << "left " << rig.board.runs(left) - leftRuns << ", right " << rig.board.runs(right) - rightRuns;
        }
    }
}

} // namespace
} // namespace sco
} // namespace zarn
