#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <boost/thread/future.hpp>

#include <gtest/gtest.h>

#include "LibFlowLogic/Test/FlowLogicHarness.h"

namespace zarn {
namespace sco {
namespace test {
namespace {

typedef std::vector<std::string> Lines;
typedef flowLogic::StateMachineImplementation::Machine Machine;

// An observer that throws while the machine enters a state: logged, the
// machine enters again by the stored state, later requests are answered.
TEST(FlowLogicRobustnessTest, ThrowingObserverIsLoggedAndTheMachineGoesOn)
{
    FlowLogicHarness h;
    h.observer.throwOnSessionState = static_cast<int>(SessionStateType::ABUSE);
    h.front().notifyTunnelHandlerEvent(QuobelTunnelHandler::TUNNEL_EVENT_JAM);
    h.sync();
    EXPECT_NE(std::string::npos,
              h.log().find("Unexpected exception caught in StateMachineImplementation event processing observer failure"));
    EXPECT_EQ(SessionStateType::CLOSED, h.controller->getSessionState(false));
    EXPECT_TRUE(h.controller->cashierEndRequest());
    EXPECT_FALSE(h.controller->paySessionRequest());
}

// A re-entry that fails as well leaves the machine terminated until the next
// event, which enters it again before it is processed.
TEST(FlowLogicRobustnessTest, FailedReentryIsTriedAgainWithTheNextEvent)
{
    FlowLogicHarness h;
    EXPECT_TRUE(h.controller->cashierEnterRequest());
    // The idle cashier state reports CLOSED after the answer.
    h.sync();
    h.observer.throwTimes = 2;
    h.observer.throwOnSessionState = static_cast<int>(SessionStateType::CLOSED);
    // Accepted before the transition failed.
    EXPECT_TRUE(h.controller->cashierEndRequest());
    // The answer came before the transition; wait for the failed re-entry.
    const std::string failed = "Unexpected exception caught in StateMachineImplementation initiate";
    for (int i = 0; i < 500 && h.log().find(failed) == std::string::npos; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_NE(std::string::npos, h.log().find(failed));
    h.transcript.take();
    EXPECT_TRUE(h.controller->cashierEndRequest());
    EXPECT_EQ((Lines{"observer reportMode SCO", "observer reportSessionState CLOSED"}), h.transcript.take("observer"));
    EXPECT_EQ(ModeType::SCO, h.controller->getMode());
}

// A handler that throws while a request is in hand: that request is refused,
// the next ones are answered.
TEST(FlowLogicRobustnessTest, ThrowingHandlerRefusesTheRequestInHand)
{
    FlowLogicHarness h;
    h.factory().throwOnCreate = true;
    SecurityLevelParametersType asked;
    asked.level = 2;
    asked.totalWeightCheck = true;
    EXPECT_FALSE(h.controller->setWeightSecurityLevel(asked, true));
    EXPECT_NE(std::string::npos, h.log().find("handler failure"));
    // Nothing of the refused setting is in force or written back.
    SecurityLevelParametersType kept;
    h.controller->getWeightSecurityLevel(kept);
    EXPECT_EQ(6, kept.level);
    EXPECT_FALSE(kept.totalWeightCheck);
    EXPECT_EQ(6, h.handler().getSecurityLevel());
    h.flushConfiguration();
    EXPECT_FALSE(boost::filesystem::exists(h.cfgFile("config_dynamic.ini")));
    EXPECT_TRUE(h.controller->cashierEndRequest());
    EXPECT_TRUE(h.controller->setWeightSecurityLevel(SecurityLevelParametersType(), false));
    EXPECT_EQ(SessionStateType::CLOSED, h.controller->getSessionState(false));
}

// Two states that hand one weight back and forth for ever: the re-posts past
// the limit are dropped with one ERROR naming the state and the event, and
// the request waiting behind them is answered.
TEST(FlowLogicRobustnessTest, EndlessRepostIsCutAndTheQueueGoesOn)
{
    FlowLogicHarness h;
    h.expectRepostGuard = true;
    EXPECT_TRUE(h.controller->startSessionRequest("R1"));
    h.sync();
    // Ready finds the weight unscanned, error SCAN finds it matching.
    h.handler().unhandled = 1;
    h.handler().matches = true;
    h.transcript.take();
    h.flow->getStableWeightObserverInterface()->notifyStable(100, 100, {}, {});
    bool answer = true;
    answeredWithin([&h, &answer] { answer = h.controller->paySessionRequest(); }, 30000, "pay behind the loop");
    EXPECT_FALSE(answer);
    const std::string log = h.log();
    const std::string drop = "Dropped StableWeightEvent re-posted in ";
    const std::string::size_type at = log.find(drop);
    ASSERT_NE(std::string::npos, at);
    EXPECT_EQ(std::string::npos, log.find(drop, at + 1));
    EXPECT_NE(std::string::npos, log.find("more than 16 events re-posted since the last outside event"));
    const std::string line = log.substr(at, log.find('\n', at) - at);
    EXPECT_TRUE(line.find("ErrorScanState") != std::string::npos || line.find("ReadyState") != std::string::npos)
        << line;
    // One error report per pass through error SCAN, 16 re-posts at most.
    const std::size_t errors = h.transcript.take("observer error").size();
    EXPECT_GE(errors, 8u);
    EXPECT_LE(errors, 9u);
    // The next outside event may re-post again.
    h.handler().matches = false;
    h.flow->getStableWeightObserverInterface()->notifyStable(100, 0, {}, {});
    h.sync();
}

// Requests blocked while the module stops get their answer in bounded time;
// after the stop requests are refused at once and notifications dropped.
TEST(FlowLogicRobustnessTest, StopAnswersWaitingCallersAndRefusesLaterOnes)
{
    FlowLogicHarness h;
    // The stop drops the queued requests; each is refused.
    h.expectDroppedRequests = true;
    boost::promise<void> release;
    boost::shared_future<void> released = release.get_future().share();
    const uint64_t before = h.front().getQueuedEventCount();
    std::atomic<bool> holding(false);
    std::thread busy([&] {
        h.front().runOnScheduler([released, &holding](Machine&) {
            holding = true;
            released.wait();
        });
    });
    while (!holding)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::vector<std::thread> callers;
    std::atomic<int> answered(0);
    for (int i = 0; i < 3; ++i)
    {
        callers.emplace_back([&] {
            EXPECT_FALSE(h.controller->paySessionRequest());
            ++answered;
        });
    }
    while (h.front().getQueuedEventCount() < before + 4)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::thread stopper([&] { h.flow->stop(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(0, answered.load());
    const auto start = std::chrono::steady_clock::now();
    release.set_value();
    for (std::thread& caller : callers)
    {
        caller.join();
    }
    stopper.join();
    busy.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(3, answered.load());

    const uint64_t stopped = h.front().getQueuedEventCount();
    const auto later = std::chrono::steady_clock::now();
    EXPECT_FALSE(h.controller->cashierEndRequest());
    EXPECT_FALSE(h.controller->setWeightSecurityLevel(SecurityLevelParametersType(), false));
    EXPECT_EQ(SessionStateType::CLOSED, h.controller->getSessionState(false));
    h.flow->getStableWeightObserverInterface()->notifyStable(10, 10, {}, {});
    h.flow->getLightCurtainObserverInterface()->notifyObjectEnter(1);
    EXPECT_LT(std::chrono::steady_clock::now() - later, std::chrono::milliseconds(500));
    EXPECT_EQ(stopped, h.front().getQueuedEventCount());
    EXPECT_EQ(0, h.clock().armedTimers());
    // Stop is idempotent; the destructor logs the shutdown only once.
    h.flow->stop();
    h.flow.reset();
    const std::string log = h.log();
    // The stop cancels the tick: no timer error.
    EXPECT_EQ(std::string::npos, log.find("Timer error"));
    const size_t first = log.find("Destructor finished");
    ASSERT_NE(std::string::npos, first);
    EXPECT_EQ(std::string::npos, log.find("Destructor finished", first + 1));
}

// Modules stopped after the flow logic may still call in: the tower entry
// points are dropped and the belt commands refused without reaching the
// service module.
TEST(FlowLogicRobustnessTest, TowerAndBeltCallsAfterTheStopReachNoNeighbour)
{
    HarnessOptions options;
    options.systemType = "QB";
    options.ini = "[EXTENDED_FUNCTION]\nSCO_CONTROLLED_LIGHT_TOWER=1\n";
    options.init = false;
    FlowLogicHarness h(options);
    h.flow->setLightTowerControlInterface(&h.tower);
    ASSERT_TRUE(h.flow->init("QB"));
    // Wired as it is, the tower hears the flags.
    h.front().help(true);
    EXPECT_FALSE(h.transcript.take("tower ").empty());
    h.front().help(false);
    h.flow->stop();
    h.transcript.take();
    takeRecords();
    FlowLogicControlInterface& c = *h.controller;
    c.help(true);
    c.ageAccepted(18);
    c.signedOn(false);
    h.front().outOfUse(true);
    h.front().occupied(true);
    EXPECT_FALSE(c.startAllBelts());
    EXPECT_FALSE(c.stopAllBelts());
    EXPECT_FALSE(c.controlBelt(0, "Low"));
    EXPECT_FALSE(c.moveDividerArm());
    EXPECT_EQ(Lines{}, h.transcript.take());
}

// The exit actions at shutdown reach no neighbour.
TEST(FlowLogicRobustnessTest, ShutdownExitActionsReachNoNeighbour)
{
    HarnessOptions options;
    options.systemType = "QB";
    FlowLogicHarness h(options);
    h.transcript.take();
    h.flow.reset();
    EXPECT_EQ(Lines{}, h.transcript.take());
    EXPECT_NE(std::string::npos, h.log().find("Exit Flow state"));
}

// The jam time-out: five seconds after an enter without a leave the machine
// gets the jam; a leave in time cancels it.
TEST(FlowLogicRobustnessTest, JamTimeoutAndLeaveInTime)
{
    for (bool leave : {false, true})
    {
        FlowLogicHarness h;
        LightCurtainObserverInterface& curtain = *h.flow->getLightCurtainObserverInterface();
        curtain.notifyObjectEnter(1);
        h.sync();
        // Back to the flow through cashier mode; the jam timer keeps running.
        EXPECT_TRUE(h.controller->cashierEnterRequest());
        EXPECT_TRUE(h.controller->cashierEndRequest());
        h.advance(4000);
        if (leave)
        {
            curtain.notifyObjectLeave(1, 0);
        }
        h.transcript.take();
        h.advance(1500);
        const Lines abuse = h.transcript.take("observer abuse");
        EXPECT_EQ(leave ? Lines{} : Lines{"observer abuse 3"}, abuse) << leave;
        EXPECT_EQ(leave, h.log().find("Cancel jamTimer") != std::string::npos);
        EXPECT_EQ(!leave, h.log().find("Send JAM event") != std::string::npos);
    }
}

// A second enter restarts the five seconds.
TEST(FlowLogicRobustnessTest, SecondEnterRestartsTheJamTimer)
{
    FlowLogicHarness h;
    LightCurtainObserverInterface& curtain = *h.flow->getLightCurtainObserverInterface();
    curtain.notifyObjectEnter(1);
    h.advance(3000);
    curtain.notifyObjectEnter(1);
    h.sync();
    EXPECT_NE(std::string::npos, h.log().find("Cancel jamTimer"));
    h.advance(4999);
    EXPECT_EQ(std::string::npos, h.log().find("Send JAM event"));
    h.advance(1);
    EXPECT_NE(std::string::npos, h.log().find("Send JAM event"));
}

// The tick keeps its one-second grid: a late service catches up at once.
TEST(FlowLogicRobustnessTest, TickCatchesUpOnItsGrid)
{
    FlowLogicHarness h;
    const uint64_t before = h.front().getQueuedEventCount();
    h.clock().advance(boost::posix_time::milliseconds(3500));
    h.clock().drain();
    EXPECT_EQ(before + 3, h.front().getQueuedEventCount());
    h.clock().advance(boost::posix_time::milliseconds(500));
    h.clock().drain();
    EXPECT_EQ(before + 4, h.front().getQueuedEventCount());
}

TEST(FlowLogicRobustnessTest, LowWeightTimersQueueTheirEventsUnlessCancelled)
{
    FlowLogicHarness h;
    h.onScheduler([](Machine& m) {
        m.setLowWeightHandleTimer(3000);
        m.setLowWeightBeltTimer(2000);
        m.cancelLowWeightBeltTimer();
    });
    h.advance(2999);
    EXPECT_EQ(std::string::npos, h.log().find("Queue LowWeightHandleTimerEvent"));
    h.advance(1);
    EXPECT_NE(std::string::npos, h.log().find("Queue LowWeightHandleTimerEvent"));
    EXPECT_EQ(std::string::npos, h.log().find("Queue LowWeightBeltTimerEvent"));
}

// Held weights come back one at a time, in order, marked delayed.
TEST(FlowLogicRobustnessTest, HeldWeightsReturnInOrderMarkedDelayed)
{
    HarnessOptions options;
    options.systemType = "QB";
    FlowLogicHarness h(options);
    h.onScheduler([&h](Machine&) {
        h.front().handleDelayedStableWeights("nothing held");
        h.front().addDelayedStableWeight(flowLogic::StableWeightEvent(10, 10));
        h.front().addDelayedStableWeight(flowLogic::StableWeightEvent(25, 15));
        h.front().addDelayedStableWeight(flowLogic::StableWeightEvent(30, 5));
        EXPECT_EQ(3, h.front().getNumberOfDelayedStableWeights());
        h.front().handleDelayedStableWeights("Valid article event");
        EXPECT_EQ(0, h.front().getNumberOfDelayedStableWeights());
    });
    h.sync();
    const Lines log = ScopedLogDirectory::splitLines(h.log());
    int at = ScopedLogDirectory::find(log, "Number of delayed stable weights: 0, reason: nothing held");
    EXPECT_GE(at, 0);
    at = ScopedLogDirectory::find(log, "successfully handled: 0 delayed stable weights with reason: nothing held", at);
    EXPECT_GE(at, 0);
    for (const char* weight : {"(weight: 10, diff: 10, delayed: 1)", "(weight: 25, diff: 15, delayed: 1)",
                               "(weight: 30, diff: 5, delayed: 1)"})
    {
        at = ScopedLogDirectory::find(log, std::string("Set EventResult value for stable weight event ") + weight, at);
        EXPECT_GE(at, 0) << weight;
    }
    EXPECT_GE(ScopedLogDirectory::find(log, "successfully handled: 3 delayed stable weights with reason: Valid article event", at), 0);
    EXPECT_EQ(std::string::npos, h.log().find("failed to get future"));
}

} // namespace
} // namespace test
} // namespace sco
} // namespace zarn
