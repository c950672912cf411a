// One belt machine on a scheduler the test runs, with a clock the test moves:
// what the belt does and reports as sensors, commands and time come in.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LibExitLogic/Source/StateMachine/BeltScheduler.h"
#include "LibExitLogic/Source/StateMachine/DualLineStateMachineImplementation.h"
#include "LibExitLogic/Source/StateMachine/StateMachineEvents.h"
#include "LibExitLogic/Test/ManualBeltClock.h"
#include "LibLogger/Test/ScopedLogDirectory.h"

namespace zarn {
namespace sco {
namespace {

using namespace exitLogic;
using boost::posix_time::milliseconds;

// Records what the belt machine asks of its line. A line double must be one
// of the two line classes.
class FakeLine : public DualLineStateMachineImplementation
{
public:
    FakeLine() : DualLineStateMachineImplementation(nullptr) {}

    bool startBelt(BeltNameType, ControlBoardTypes::BeltIdType belt) override
    {
        calls.push_back("start " + std::to_string(belt));
        return true;
    }
    bool stopBelt(BeltNameType, ControlBoardTypes::BeltIdType belt) override
    {
        calls.push_back("stop " + std::to_string(belt));
        return true;
    }
    void notifyBeltStatus(BeltNameType, BeltStatusType status) override { calls.push_back(beltStatusText(status)); }
    void notifyArticleRemoved(BeltNameType) override { calls.push_back("removed"); }
    bool getActOnRunExitEvent(BeltNameType) override { return act; }
    void startupDone() override { calls.push_back("startup done"); }

    // The calls since the last take.
    std::vector<std::string> take()
    {
        std::vector<std::string> result;
        result.swap(calls);
        return result;
    }

    std::vector<std::string> calls;
    bool act = true;
};

const ControlBoardTypes::SensorIdType kBegin = ControlBoardTypes::SI_exit_bottom_1_belt_begin;
const ControlBoardTypes::SensorIdType kEnd = ControlBoardTypes::SI_exit_bottom_1_belt_end;
const ControlBoardTypes::SensorIdType kAngled = ControlBoardTypes::SI_exit_bottom_1_belt_angled;

typedef std::vector<std::string> Calls;

// The line double is never stopped: runs of the first generation act.
const StopGeneration kNoStop = 0;

class BeltMachineTest : public ::testing::Test
{
protected:
    void SetUp() override { create(kBegin, kEnd, kAngled); }

    void create(ControlBoardTypes::SensorIdType s1, ControlBoardTypes::SensorIdType s2,
                ControlBoardTypes::SensorIdType s3)
    {
        // Belt 1000 ms, full 300 ms, empty 500 ms, partial 400 ms, sync 200 ms.
        const BeltHardwareConfig config{ControlBoardTypes::BI_customer_pack_belt_1,
                                        s1,
                                        s2,
                                        s3,
                                        milliseconds(1000),
                                        milliseconds(300),
                                        milliseconds(500),
                                        milliseconds(400),
                                        milliseconds(200),
                                        BELT_BOTTOM_RIGHT};
        scheduler.reset(new BeltScheduler(false));
        machine = scheduler->addMachine(&line, config, &clock);
        scheduler->runPending();
        // A new machine is idle in article mode with its belt stopped.
        EXPECT_EQ(Calls({"stop 5"}), line.take());
    }

    void send(const boost::statechart::event_base* event)
    {
        scheduler->queue(machine, BeltScheduler::EventPtr(event));
        scheduler->runPending();
    }
    void on(ControlBoardTypes::SensorIdType sensor) { send(new SensorOnEvent(sensor)); }
    void off(ControlBoardTypes::SensorIdType sensor) { send(new SensorOffEvent(sensor)); }
    void after(long ms)
    {
        clock.advance(milliseconds(ms), [this] { scheduler->runPending(); });
        scheduler->runPending();
    }
    void started()
    {
        send(new StartupDoneEvent());
        EXPECT_EQ(Calls({"startup done"}), line.take());
    }

    void TearDown() override { scheduler->shutdown(); }

    test::ScopedLogDirectory logs;
    test::ManualBeltClock clock;
    FakeLine line;
    std::unique_ptr<BeltScheduler> scheduler;
    int machine = -1;
};

TEST_F(BeltMachineTest, SensorsReportPartlyFilledAtOnceAndFullAfterTheFullTimeout)
{
    on(kBegin);
    EXPECT_EQ(Calls({"SEMI"}), line.take());
    on(kEnd);
    EXPECT_EQ(Calls({"SEMI"}), line.take());
    after(200);
    EXPECT_TRUE(line.take().empty());
    // The angled sensor restarts the full time-out.
    on(kAngled);
    EXPECT_EQ(Calls({"SEMI"}), line.take());
    after(200);
    EXPECT_TRUE(line.take().empty());
    after(100);
    EXPECT_EQ(Calls({"FULL"}), line.take());
    // The belt end going off is no removal before start-up: nothing runs.
    off(kEnd);
    EXPECT_EQ(Calls({"SEMI"}), line.take());
    after(1000);
    EXPECT_TRUE(line.take().empty());
}

TEST_F(BeltMachineTest, EmptyIsReportedAfterTheEmptyTimeoutOnlyWhileIdle)
{
    started();
    off(kBegin);
    EXPECT_EQ(Calls({"SEMI"}), line.take());
    after(499);
    EXPECT_TRUE(line.take().empty());
    after(1);
    EXPECT_EQ(Calls({"EMPTY"}), line.take());

    // Running: the time-out passes unreported, and EMPTY follows at rest.
    off(kBegin);
    line.take();
    send(new RunExitEvent(kNoStop));
    EXPECT_EQ(Calls({"start 5"}), line.take());
    after(500); // the partial run went on into a complete run
    EXPECT_EQ(Calls({"start 5"}), line.take());
    after(899);
    EXPECT_TRUE(line.take().empty());
    after(1); // one belt length after the partial run: at rest
    EXPECT_EQ(Calls({"stop 5", "EMPTY"}), line.take());
}

TEST_F(BeltMachineTest, AFullBeltIsReportedFullAgainWhenItComesToRest)
{
    started();
    on(kBegin);
    on(kEnd);
    after(300);
    EXPECT_EQ(Calls({"SEMI", "SEMI", "FULL"}), line.take());
    // Goods at the end: a run is a partial run that ends at rest.
    send(new RunExitEvent(kNoStop));
    after(400);
    EXPECT_EQ(Calls({"start 5", "stop 5", "FULL"}), line.take());
    // A sensor change in between clears that and restarts the full time-out.
    send(new RunExitEvent(kNoStop));
    on(kAngled);
    after(299);
    EXPECT_EQ(Calls({"start 5", "SEMI"}), line.take());
    after(1);
    EXPECT_EQ(Calls({"FULL"}), line.take());
    after(100);
    EXPECT_EQ(Calls({"stop 5", "FULL"}), line.take());
}

TEST_F(BeltMachineTest, APartialRunStopsWhenGoodsAreAtTheBeltEnd)
{
    started();
    on(kEnd);
    line.take();
    send(new RunExitEvent(kNoStop));
    EXPECT_EQ(Calls({"start 5"}), line.take());
    // A further request restarts the partial run without a stop.
    after(300);
    send(new RunExitEvent(kNoStop));
    after(300);
    EXPECT_TRUE(line.take().empty());
    after(100);
    EXPECT_EQ(Calls({"stop 5"}), line.take());
}

TEST_F(BeltMachineTest, ACompleteRunEndsAtTheBeltEndSensorOrAfterOneBeltLength)
{
    started();
    send(new RunExitEvent(kNoStop));
    after(400);
    EXPECT_EQ(Calls({"start 5", "start 5"}), line.take()); // partial, then complete run
    on(kEnd);
    EXPECT_EQ(Calls({"stop 5", "SEMI"}), line.take());

    on(kBegin);
    off(kEnd);
    line.take();
    send(new RunExitEvent(kNoStop));
    after(400);
    line.take();
    after(999);
    EXPECT_TRUE(line.take().empty());
    after(1);
    EXPECT_EQ(Calls({"stop 5"}), line.take());
}

TEST_F(BeltMachineTest, AnArticleTakenFromTheEndAfterStartUpStartsACompleteRun)
{
    on(kEnd);
    line.take();
    started();
    off(kEnd);
    EXPECT_EQ(Calls({"removed", "start 5", "SEMI"}), line.take());
    // The belt looked empty meanwhile: reported once it is at rest.
    after(1000);
    EXPECT_EQ(Calls({"stop 5", "EMPTY"}), line.take());
}

TEST_F(BeltMachineTest, AModeRequestDuringARunWaitsForItsEnd)
{
    started();
    send(new RunExitEvent(kNoStop));
    send(new EnterTransportEvent());
    send(new EnterTransportEvent());
    EXPECT_EQ(Calls({"start 5"}), line.take());
    after(1400);
    // At rest the belt changes to transportation mode, whose idle state stops it again.
    EXPECT_EQ(Calls({"start 5", "stop 5", "stop 5"}), line.take());
    // A transport run lasts one belt length; article mode waits for its end too.
    send(new RunExitEvent(kNoStop));
    send(new EnterArticleEvent());
    EXPECT_EQ(Calls({"start 5"}), line.take());
    after(1000);
    EXPECT_EQ(Calls({"stop 5", "stop 5"}), line.take());
    // Back in article mode: a run is a partial run again.
    send(new RunExitEvent(kNoStop));
    on(kEnd);
    after(400);
    EXPECT_EQ(Calls({"start 5", "SEMI", "stop 5"}), line.take());
}

TEST_F(BeltMachineTest, AStopEndsTheRunAndClearsPendingDelayedRuns)
{
    started();
    send(new DelayedRunExitEvent(kNoStop));
    send(new DelayedRunExitEvent(kNoStop));
    after(199);
    EXPECT_TRUE(line.take().empty());
    send(new StopExitEvent());
    EXPECT_EQ(Calls({"stop 5"}), line.take());
    after(2000);
    EXPECT_TRUE(line.take().empty());

    // A delayed run starts one sync time later; a stop ends the run for good.
    send(new DelayedRunExitEvent(kNoStop));
    after(200);
    EXPECT_EQ(Calls({"start 5"}), line.take());
    send(new StopExitEvent());
    EXPECT_EQ(Calls({"stop 5"}), line.take());
    after(3000);
    EXPECT_TRUE(line.take().empty());
    EXPECT_EQ(0u, clock.pendingWaits());
}

TEST_F(BeltMachineTest, ARunRefusedByTheLineLeavesTheBeltStopped)
{
    started();
    line.act = false;
    send(new RunExitEvent(kNoStop));
    send(new InternalRunExitEvent(kNoStop));
    after(2000);
    EXPECT_TRUE(line.take().empty());
    EXPECT_NE(std::string::npos, logs.text().find("Do NOT ActOnRunExitEvent: BOTTOM_RIGHT"));
}

TEST_F(BeltMachineTest, ABeltWithoutSensorsEndsEveryRunOnItsTimer)
{
    scheduler->shutdown();
    line.take();
    const ControlBoardTypes::SensorIdType none = static_cast<ControlBoardTypes::SensorIdType>(-1);
    create(none, none, none);
    started();
    on(kEnd);
    send(new RunExitEvent(kNoStop));
    after(1399);
    EXPECT_EQ(Calls({"start 5", "start 5"}), line.take());
    after(1);
    EXPECT_EQ(Calls({"stop 5"}), line.take());
}

TEST(BeltMachineLineTest, AMachineOfAnUnknownLineKindIsUseless)
{
    test::ScopedLogDirectory logs;
    test::ManualBeltClock clock;
    BeltScheduler scheduler(false);
    const BeltHardwareConfig config{ControlBoardTypes::BI_exit_belt_separator,
                                    kBegin,
                                    kEnd,
                                    kAngled,
                                    milliseconds(100),
                                    milliseconds(100),
                                    milliseconds(100),
                                    milliseconds(100),
                                    milliseconds(100),
                                    BELT_TOP};
    scheduler.addMachine(nullptr, config, &clock);
    scheduler.runPending();
    scheduler.shutdown();
    EXPECT_NE(std::string::npos,
              logs.text().find("StateMachineImplementation matches no known style, stateMachine will be useless"));
}

} // namespace
} // namespace sco
} // namespace zarn
