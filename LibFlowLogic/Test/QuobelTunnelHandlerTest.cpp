// The tunnel handler alone: recording board, exit logic and weight logic, a
// recording front and the manual clock behind its five timers.

#include <chrono>
#include <future>
#include <random>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "LibConfiguration/Test/FakeConfigurationInterface.h"
#include "LibFlowLogic/Source/ZelkanQuobel/QuobelTunnelHandler.h"
#include "LibFlowLogic/Source/ZelkanQuobel/StateMachineInterface.h"
#include "LibFlowLogic/Test/FlowLogicHarness.h"

namespace zarn {
namespace sco {
namespace test {
namespace {

// Records the tunnel events; nothing else is asked of it.
class RecordingFront : public flowLogic::StateMachineInterface
{
public:
    explicit RecordingFront(Transcript& t) : m_t(t) {}
    // The event type is written as its integer value, so expectations compare lines such as "front
    // event 5".
    void notifyTunnelHandlerEvent(QuobelTunnelHandler::TunnelHandlerEventType type) override
    {
        m_t.add("front event " + std::to_string(static_cast<int>(type)));
    }

    // None of the remaining calls is recorded: each returns success or an empty or default value.
    bool init(const std::string&, ConfigurationInterface*) override { return true; }
    void setHighestAPIVersion(float) override {}
    bool setWeightSecurityLevelRequest(const SecurityLevelParametersType&, bool) override { return true; }
    void getWeightSecurityLevelRequest(SecurityLevelParametersType&) override {}
    bool startSession(const std::string&) override { return true; }
    bool nonBarcoded() override { return true; }
    bool abortNonBarcoded() override { return true; }
    bool validArticle(const std::string&, bool, bool, int, const std::string&, StaticWeightToleranceType, bool, bool,
                      unsigned, bool, bool, unsigned, const std::vector<WeightRangeMinMax>&) override
    {
        return true;
    }
    bool removeArticle(const std::string&) override { return true; }
    void cancelValidArticle(const std::string&) override {}
    bool paySession() override { return true; }
    bool abortPaySession() override { return true; }
    bool endSession() override { return true; }
    bool cashierEnter() override { return true; }
    bool cashierEnd() override { return true; }
    bool resume() override { return true; }
    bool stableWeight(int, int) override { return true; }
    bool changingWeight(int) override { return true; }
    void unstableWeight() override {}
    bool invalidWeight(bool) override { return true; }
    bool lightCurtainEnter() override { return true; }
    bool lightCurtainLeave() override { return true; }
    bool lightCurtainDetails(int, int) override { return true; }
    bool startAllBelts() override { return true; }
    bool stopAllBelts() override { return true; }
    bool controlBelt(int, std::string) override { return true; }
    bool moveDividerArm() override { return true; }
    bool loadSessionRequest() override { return true; }
    bool abortLoadSessionRequest() override { return true; }
    bool unloadSessionRequest() override { return true; }
    bool abortUnloadSessionRequest() override { return true; }
    bool payFailRequest() override { return true; }
    bool resumePayFailToClosedSessionRequest() override { return true; }
    bool help(bool) override { return true; }
    bool ageAccepted(int) override { return true; }
    bool signedOn(bool) override { return true; }
    void occupied(bool) override {}
    void outOfUse(bool) override {}
    void notifyExitBeltFull() override {}
    bool attendantWeightAccepted(const std::string&) override { return true; }
    boost::shared_ptr<WeightDatabaseLogic> getWeightDbLogic() override { return {}; }
    ModeType getMode() override { return ModeType::SCO; }
    SessionStateType getSessionStateRequest(bool) override { return SessionStateType::CLOSED; }

private:
    Transcript& m_t;
};

// A weight logic whose lock the test can hold, as the real one does while it
// reports a changing weight.
class LockingWeightLogic : public WeightLogicControlInterface
{
public:
    explicit LockingWeightLogic(Transcript& t) : m_t(t) {}
    // Takes the public mutex, so a test that holds it blocks any handler call into this weight
    // logic.
    int getLatestRecordedWeight() override
    {
        boost::lock_guard<boost::mutex> lock(mutex);
        return 0;
    }
    void getEmptyRawWeightIncreaseHistory(std::vector<int>&, std::vector<int>&) override {}
    void setStableWindowCount(int count) override
    {
        boost::lock_guard<boost::mutex> lock(mutex);
        // The line is written under the lock, so it appears only once a test holding the mutex
        // lets go.
        m_t.add("weightLogic setStableWindowCount " + std::to_string(count));
    }
    // Public so tests can lock it directly to stand for the real logic's lock.
    boost::mutex mutex;

private:
    Transcript& m_t;
};

class RefusingBoard : public FakeControlBoard
{
public:
    explicit RefusingBoard(Transcript& t) : FakeControlBoard(t) {}
    bool setBeltSpeed(const ControlBoardTypes::BeltIdType& belt, const ControlBoardTypes::BeltSpeedType& speed,
                      unsigned char value) override
    {
        // The call is recorded before refusing, so the transcript shows the belt command even when
        // it fails.
        FakeControlBoard::setBeltSpeed(belt, speed, value);
        return !refuse;
    }
    // Atomic because the test thread sets it while the handler may read it from another thread.
    std::atomic<bool> refuse{false};
};

// Transcript lines the fake board writes for the two belt commands the handler sends, used as
// expected output.
const char* const kRun = "board setBeltSpeed 0 2 100";
const char* const kStop = "board setBeltSpeed 0 0 100";

class TunnelFixture
{
public:
    // Members are built in declaration order, so the transcript exists before the fakes that keep
    // a reference to it.
    TunnelFixture()
        : board(transcript), exitLogic(transcript), weightLogic(transcript), front(transcript),
          clock(new ManualTimerService())
    {
        // These thresholds are what UfoNeedsBothThresholds checks against: details 30 500 and 500
        // 100 raise nothing, and only 31 101 raises the event.
        configuration.set("FLOW", "UFO_THRESHOLD_HEIGHT_MM", "30");
        configuration.set("FLOW", "UFO_THRESHOLD_AREA_MM_SCANS", "100");
        // Given the manual clock, the handler's timers fire only when a step advances it.
        handler.reset(new QuobelTunnelHandler(&board, &exitLogic, &weightLogic, clock));
        EXPECT_TRUE(handler->init(&configuration, &front));
    }
    // The handler goes first, while the board, logic fakes and clock it points to still exist.
    ~TunnelFixture() { handler.reset(); }

    void settle()
    {
        // The handler is drained before the clock, so anything its drained work posts onto the
        // clock's thread is caught by the second drain.
        handler->drain();
        clock->drain();
    }

    // Runs one action; returns the transcript lines it caused, joined by '|'.
    std::string act(const std::string& action, std::string* answer = nullptr)
    {
        std::istringstream words(action);
        std::string verb;
        int a = 0;
        int b = 0;
        // Words missing from the action leave a and b at 0, so "enter" parses as verb "enter" with
        // both numbers 0.
        words >> verb >> a >> b;
        if (verb == "handle")
        {
            handler->notifyHandleArticle(a, b);
        }
        else if (verb == "enter")
        {
            handler->lightCurtainEnter();
        }
        else if (verb == "leave")
        {
            handler->lightCurtainLeave();
        }
        else if (verb == "stable")
        {
            bool countDiffFromZero = false;
            const bool accepted = handler->checkStableWeight(a, countDiffFromZero);
            if (answer != nullptr)
            {
                *answer = accepted ? (countDiffFromZero ? "accept zero" : "accept") : "refuse";
            }
        }
        else if (verb == "changing")
        {
            handler->notifyChangingWeight(a);
        }
        else if (verb == "scan")
        {
            handler->notifyArticleScanned();
        }
        else if (verb == "details")
        {
            handler->lightCurtainDetails(a, b);
        }
        else if (verb == "advance")
        {
            // Settling first puts in place any timers armed by queued work before the clock moves.
            settle();
            clock->advance(boost::posix_time::milliseconds(a));
        }
        else
        {
            ADD_FAILURE() << "unknown action " << action;
        }
        // Settling after every action puts all lines it caused into the transcript before they are
        // read.
        settle();
        std::string lines;
        for (const std::string& line : transcript.take())
        {
            // Joined the same way as cat below, so a step's expected text compares as one string
            // and "" means nothing was recorded.
            lines += (lines.empty() ? "" : "|") + line;
        }
        return lines;
    }

    ScopedLogDirectory logs;
    Transcript transcript;
    RefusingBoard board;
    FakeExitLogic exitLogic;
    LockingWeightLogic weightLogic;
    RecordingFront front;
    FakeConfigurationInterface configuration;
    // Shared with the handler, which is handed the same pointer.
    boost::shared_ptr<ManualTimerService> clock;
    std::unique_ptr<QuobelTunnelHandler> handler;
};

// One action with what must hold right after it: the joined transcript lines, the handler state as
// an integer, the articles-to-push counter and the stable-weight answer.
struct Step
{
    std::string action;
    std::string lines;
    int state;
    int counter;
    // Other steps expect "", because the test passes an empty string that act leaves alone.
    std::string answer; // stable weights only
};

struct Cycle
{
    const char* name;
    std::vector<Step> steps;
};

// Builds expected lines with the same '|' joining that act uses, skipping the separator before the
// first part.
std::string cat(std::initializer_list<std::string> parts)
{
    std::string text;
    for (const std::string& part : parts)
    {
        text += (text.empty() ? "" : "|") + part;
    }
    return text;
}

const std::string kWindow10 = "weightLogic setStableWindowCount 10";
const std::string kWindow15 = "weightLogic setStableWindowCount 15";
const std::string kExit = "exit run";
const std::string kTimedOut = "front event 5";

// Each cycle starts on a fresh fixture and its steps run in order, so every expectation depends on
// the state earlier steps left. In AwaitWithoutEnterTimesOutOnce, the timer armed by handle is
// still pending after 2999 ms and fires at the next 1 ms, because the manual clock treats an
// expiry equal to the target as due. The closing 10000 ms step checks that it does not fire again.
// BlockedCurtainTimesOutThenJams does the same at 5000 ms after enter.
std::vector<Cycle> cycles()
{
    // PassedTimesOutToStabilizingThenIdle chains two timeouts: 600 ms after the leave the belt
    // stops, and a further 1000 ms later the timeout event follows. PassedTakesOnlyAnEmptyScale
    // gives the accepted range at that point: 5 and -5 are refused and -4 is accepted.
    // ChangingBeyondMaxOscStopsAwait lets ±25 pass around a handled 100 g but stops at 26, while
    // SmallWeightsOscillateByTen stops at -11.
    return {
        {"OneArticle",
         {{"handle 1 1200", cat({kRun, kWindow10}), 1, 1, ""},
          {"enter", kExit, 2, 1, ""},
          {"leave", kStop, 4, 0, ""},
          {"stable 1200", kStop, 0, 0, "accept zero"},
          {"advance 10000", "", 0, 0, ""}}},
        {"NoCountIsNothing", {{"handle 0 1200", "", 0, 0, ""}, {"handle -1 1200", "", 0, 0, ""}}},
        {"AwaitWithoutEnterTimesOutOnce",
         {{"handle 1 500", cat({kRun, kWindow10}), 1, 1, ""},
          {"advance 2999", "", 1, 1, ""},
          {"advance 1", cat({kStop, kTimedOut}), 0, 0, ""},
          {"advance 10000", "", 0, 0, ""}}},
        {"BlockedCurtainTimesOutThenJams",
         {{"handle 1 500", cat({kRun, kWindow10}), 1, 1, ""},
          {"enter", kExit, 2, 1, ""},
          {"advance 4999", "", 2, 1, ""},
          {"advance 1", cat({kTimedOut, kStop, "front event 0"}), 0, 0, ""},
          {"advance 10000", "", 0, 0, ""}}},
        {"TwoArticles",
         {{"handle 2 800", cat({kRun, kWindow10}), 1, 2, ""},
          {"handle 1 800", "", 1, 2, ""},
          {"enter", kExit, 2, 2, ""},
          {"enter", "", 2, 2, ""},
          {"leave", "", 3, 1, ""},
          {"advance 599", "", 3, 1, ""},
          {"enter", kExit, 2, 1, ""},
          {"leave", kStop, 4, 0, ""},
          {"leave", "", 4, 0, ""},
          {"stable 800", kStop, 0, 0, "accept zero"}}},
        {"PassedTimesOutToStabilizingThenIdle",
         {{"handle 2 800", cat({kRun, kWindow10}), 1, 2, ""},
          {"enter", kExit, 2, 2, ""},
          {"leave", "", 3, 1, ""},
          {"advance 600", kStop, 4, 0, ""},
          {"advance 999", "", 4, 0, ""},
          {"advance 1", cat({kStop, kTimedOut}), 0, 0, ""}}},
        {"StillChangingKeepsStabilizing",
         {{"handle 1 800", cat({kRun, kWindow10}), 1, 1, ""},
          {"enter", kExit, 2, 1, ""},
          {"leave", kStop, 4, 0, ""},
          {"changing 3", "", 4, 0, ""},
          {"advance 1000", kStop, 4, 0, ""},
          {"advance 1000", cat({kStop, kTimedOut}), 0, 0, ""}}},
        {"PassedTakesOnlyAnEmptyScale",
         {{"handle 2 800", cat({kRun, kWindow10}), 1, 2, ""},
          {"enter", kExit, 2, 2, ""},
          {"leave", "", 3, 1, ""},
          {"stable 5", "", 3, 1, "refuse"},
          {"stable -5", "", 3, 1, "refuse"},
          {"stable -4", kStop, 0, 0, "accept zero"},
          {"advance 5000", "", 0, 0, ""}}},
        {"AwaitingAndPassingRefuseWeights",
         {{"handle 1 800", cat({kRun, kWindow10}), 1, 1, ""},
          {"stable 800", "", 1, 1, "refuse"},
          {"enter", kExit, 2, 1, ""},
          {"stable 800", "", 2, 1, "refuse"}}},
        {"ChangingBeyondMaxOscStopsAwait",
         {{"stable 2500", "", 0, 0, "accept"},
          {"handle 1 100", cat({kRun, kWindow10}), 1, 1, ""},
          {"changing 25", "", 1, 1, ""},
          {"changing -25", "", 1, 1, ""},
          {"changing 26", kStop, 4, 1, ""},
          {"advance 999", "", 4, 1, ""},
          // Within 4 g of the handled weight: back to idle and at once on again.
          {"stable 104", cat({kStop, kRun, kWindow10}), 1, 1, "accept"},
          {"changing -26", kStop, 4, 1, ""},
          {"stable 105", kStop, 0, 1, "accept"}}},
        {"SmallWeightsOscillateByTen",
         {{"stable 999", "", 0, 0, "accept"},
          {"handle 1 100", cat({kRun, kWindow10}), 1, 1, ""},
          {"changing 10", "", 1, 1, ""},
          {"changing -11", kStop, 4, 1, ""}}},
        {"NoArticlesLeftNoRestart", {{"stable 3", "", 0, 0, "accept"}}},
        {"EnterWhileIdleIsUcl", {{"enter", "front event 2", 0, 0, ""}, {"leave", "", 0, 0, ""}}},
        {"ScanArmsBagProtection",
         {{"scan", "", 0, 0, ""},
          {"handle 1 300", cat({kRun, kWindow10}), 1, 1, ""},
          {"scan", kWindow15, 1, 1, ""},
          {"enter", kExit, 2, 1, ""},
          {"advance 499", "", 2, 1, ""},
          {"advance 1", kStop, 2, 1, ""},
          {"leave", kStop, 4, 0, ""}}},
        {"CurtainBlockedWhileStabilizing",
         {{"handle 1 300", cat({kRun, kWindow10}), 1, 1, ""},
          {"enter", kExit, 2, 1, ""},
          {"leave", kStop, 4, 0, ""},
          {"enter", kExit, 4, 0, ""},
          {"stable 300", kStop, 0, 0, "accept zero"},
          {"handle 1 200", cat({kRun, kExit}), 2, 1, ""},
          {"leave", kStop, 4, 0, ""}}},
        {"LeaveWhileStabilizingNeverBelowZero",
         {{"handle 1 300", cat({kRun, kWindow10}), 1, 1, ""},
          {"enter", kExit, 2, 1, ""},
          {"leave", kStop, 4, 0, ""},
          {"enter", kExit, 4, 0, ""},
          {"leave", "", 4, 0, ""},
          {"stable 300", kStop, 0, 0, "accept zero"},
          {"handle 1 200", cat({kRun, kWindow10}), 1, 1, ""}}},
        {"UfoNeedsBothThresholds",
         {{"details 30 500", "", 0, 0, ""},
          {"details 500 100", "", 0, 0, ""},
          {"details 31 101", "front event 1", 0, 0, ""}}},
    };
}

// Each instance runs one Cycle from cycles(), named after its name field.
class TunnelCycle : public ::testing::TestWithParam<Cycle>
{
};

// After every step it checks the lines, state, counter and answer; SCOPED_TRACE tags any failure
// with the step index and action.
TEST_P(TunnelCycle, StatesBeltsCountsAndEvents)
{
    TunnelFixture f;
    int index = 0;
    for (const Step& step : GetParam().steps)
    {
        SCOPED_TRACE("step " + std::to_string(index++) + ": " + step.action);
        std::string answer;
        EXPECT_EQ(step.lines, f.act(step.action, &answer));
        EXPECT_EQ(step.state, static_cast<int>(f.handler->getState()));
        EXPECT_EQ(step.counter, f.handler->getArticlesToPushCounter());
        EXPECT_EQ(step.answer, answer);
    }
}

// Test names come from Cycle::name, so each name must be unique and a valid gtest name.
INSTANTIATE_TEST_SUITE_P(Handler, TunnelCycle, ::testing::ValuesIn(cycles()),
                         [](const ::testing::TestParamInfo<Cycle>& info) { return std::string(info.param.name); });

TEST(QuobelTunnelHandler, LogsTheTransportSteps)
{
    TunnelFixture f;
    f.act("handle 1 1200");
    f.act("enter");
    // Flushed so the log file holds the entries before its text is read.
    Logger::flush();
    const std::string log = f.logs.text();
    EXPECT_NE(std::string::npos, log.find("Request infeed start. ArticlesToPushCounter=1"));
    EXPECT_NE(std::string::npos, log.find("SetState. Old=0 New=1"));
    // The enter in state 2 cancels the await timer, and the second handle is logged as arriving in
    // state 2 instead of starting the belt again.
    EXPECT_NE(std::string::npos, log.find("articleAwait is canceled"));
    f.act("handle 1 1200");
    Logger::flush();
    EXPECT_NE(std::string::npos, f.logs.text().find("Request infeed start is called in state=2"));
}

TEST(QuobelTunnelHandler, RefusedBeltCommandKeepsTheStateChange)
{
    TunnelFixture f;
    f.board.refuse = true;
    // The board refuses yet still records the command, so the lines match a normal start and the
    // state still moves on.
    EXPECT_EQ(cat({kRun, kWindow10}), f.act("handle 1 1200"));
    EXPECT_EQ(QuobelTunnelHandler::AWAITING, f.handler->getState());
    Logger::flush();
    EXPECT_NE(std::string::npos, f.logs.text().find("Error starting entry belt"));
    f.act("enter");
    f.act("leave");
    EXPECT_EQ(QuobelTunnelHandler::STABILIZING, f.handler->getState());
    Logger::flush();
    EXPECT_NE(std::string::npos, f.logs.text().find("Error stopping entry belt"));
}

TEST(QuobelTunnelHandler, InitNeedsBothPointers)
{
    TunnelFixture f;
    // The fixture's handler is already initialised; each null pointer alone makes init return
    // false.
    EXPECT_FALSE(f.handler->init(nullptr, &f.front));
    EXPECT_FALSE(f.handler->init(&f.configuration, nullptr));
}

// The expiry was queued on the worker before the other thread's cancel ran:
// it counts as cancelled and reports nothing.
TEST(QuobelTunnelHandler, LateExpiryAfterCancelReportsNothing)
{
    struct Case
    {
        std::vector<std::string> setup;
        int expiryMs;
        int weight;
    };
    // Expiry times and weights match the stabilizing and passed timeouts of the cycles above: 1000
    // ms with weight 300, and 600 ms with weight 0 on the empty scale.
    const std::vector<Case> cases = {
        {{"handle 1 300", "enter", "leave"}, 1000, 300},                // stabilizing timer
        {{"handle 2 300", "enter", "leave"}, 600, 0},                   // passed timer
    };
    for (const Case& c : cases)
    {
        TunnelFixture f;
        for (const std::string& action : c.setup)
        {
            f.act(action);
        }
        std::promise<void> release;
        // Shared so the posted job can be copied; a plain std::future is move-only.
        std::shared_future<void> released = release.get_future().share();
        std::promise<void> blocking;
        f.clock->ioService().post([released, &blocking] {
            blocking.set_value();
            released.wait();
        });
        // Waiting until the blocker runs keeps the clock thread busy before advance posts its job.
        blocking.get_future().wait();
        // The expiry is queued behind the blocker; the cancel comes after it.
        std::thread advancer([&] { f.clock->advance(boost::posix_time::milliseconds(c.expiryMs)); });
        // The sleep gives the advancer time to post its job behind the blocker before the cancel
        // below runs.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        bool countDiffFromZero = false;
        // Runs while the clock thread is still held, so the cancel happens before the queued
        // advance can fire anything.
        EXPECT_TRUE(f.handler->checkStableWeight(c.weight, countDiffFromZero));
        release.set_value();
        advancer.join();
        f.settle();
        const std::vector<std::string> lines = f.transcript.take();
        // Only the single stop line is expected, with no timeout event.
        EXPECT_EQ(std::vector<std::string>{kStop}, lines);
        EXPECT_EQ(QuobelTunnelHandler::IDLE, f.handler->getState());
    }
}

// A cancel that the scheduler thread posts runs on the worker after the worker
// has armed the same timer again: that newer arming stays and times out.
TEST(QuobelTunnelHandler, PostedCancelLeavesANewerArming)
{
    TunnelFixture f;
    f.act("handle 1 300");
    // A change of 100 around a 300 g article moves the handler to stabilizing.
    f.act("changing 100");
    ASSERT_EQ(QuobelTunnelHandler::STABILIZING, f.handler->getState());
    {
        // The worker blocks in the weight logic with a changing weight behind.
        boost::lock_guard<boost::mutex> hold(f.weightLogic.mutex);
        // A scan makes the handler set the stable window count, which waits on the mutex held
        // here.
        f.handler->notifyArticleScanned();
        f.handler->notifyChangingWeight(100);
        // Cancels the stabilizing timer from this thread and awaits the article again.
        bool countDiffFromZero = false;
        EXPECT_TRUE(f.handler->checkStableWeight(300, countDiffFromZero));
    }
    f.settle();
    ASSERT_EQ(QuobelTunnelHandler::STABILIZING, f.handler->getState());
    // Once the blocked work has run, the new arming is still pending, and 1000 ms ends it in idle.
    f.act("advance 1000");
    EXPECT_EQ(QuobelTunnelHandler::IDLE, f.handler->getState());
    EXPECT_NE(std::string::npos, f.logs.text().find("AricleStabilizing timed out. Stop"));
}

// Weights changing under the weight logic's own lock, curtain triggers, the
// scheduler settling weights and the timers firing, all at once.
TEST(QuobelTunnelHandler, StressWithoutDeadlock)
{
    TunnelFixture f;
    std::atomic<bool> done{false};
    // Runs everything on a separate thread so a deadlock shows up as a timeout below instead of
    // hanging the test.
    auto run = std::async(std::launch::async, [&] {
        std::thread weights([&] {
            // Fixed seeds give the same input sequence on every run; the weights fall in -40..39.
            std::mt19937 random(1);
            for (int i = 0; i < 3000; ++i)
            {
                // Held as the real weight logic holds its lock while it reports a changing weight.
                boost::lock_guard<boost::mutex> lock(f.weightLogic.mutex);
                f.handler->notifyChangingWeight(static_cast<int>(random() % 80) - 40);
            }
        });
        std::thread curtain([&] {
            for (int i = 0; i < 3000; ++i)
            {
                if (i % 2 == 0)
                {
                    f.handler->lightCurtainEnter();
                }
                else
                {
                    f.handler->lightCurtainLeave();
                }
            }
        });
        std::thread scheduler([&] {
            std::mt19937 random(2);
            for (int i = 0; i < 3000; ++i)
            {
                bool countDiffFromZero = false;
                // Weights fall in -10..9 and article counts in 1..3.
                f.handler->checkStableWeight(static_cast<int>(random() % 20) - 10, countDiffFromZero);
                f.handler->notifyHandleArticle(1 + static_cast<int>(random() % 3), 5);
                f.handler->notifyArticleScanned();
                f.handler->isIdle();
            }
        });
        std::thread timers([&] {
            std::mt19937 random(3);
            for (int i = 0; i < 500; ++i)
            {
                // Steps of 0 to 1199 ms cover the 600, 1000, 3000 and 5000 ms timeouts the cycles
                // show.
                f.clock->advance(boost::posix_time::milliseconds(random() % 1200));
            }
        });
        weights.join();
        curtain.join();
        scheduler.join();
        timers.join();
        f.settle();
        done = true;
    });
    if (run.wait_for(std::chrono::seconds(120)) != std::future_status::ready)
    {
        ADD_FAILURE() << "tunnel handler deadlocked";
        // Aborting because stuck threads cannot be joined, and the fixture's destructor would hang
        // on them.
        std::abort();
    }
    EXPECT_TRUE(done);
    // However the calls interleave, the counter never goes below zero.
    EXPECT_GE(f.handler->getArticlesToPushCounter(), 0);
}

TEST(QuobelTunnelHandler, StopEndsTimersAndIgnoresLaterCalls)
{
    TunnelFixture f;
    f.act("handle 1 300");
    // A second stop must be harmless.
    f.handler->stop();
    f.handler->stop();
    // After stop no timer is armed, so advancing below fires nothing.
    EXPECT_EQ(0, f.clock->armedTimers());
    EXPECT_EQ("", f.act("advance 10000"));
    EXPECT_EQ("", f.act("enter"));
    EXPECT_EQ("", f.act("handle 1 300"));
}

// Without a timer service the handler runs its own worker and real timers.
TEST(QuobelTunnelHandler, OwnWorkerTwice)
{
    ScopedLogDirectory logs;
    Transcript t;
    FakeControlBoard board(t);
    FakeExitLogic exitLogic(t);
    LockingWeightLogic weightLogic(t);
    RecordingFront front(t);
    FakeConfigurationInterface configuration;
    // Two passes check that a handler's own worker starts and stops cleanly each time a handler is
    // built and destroyed.
    for (int pass = 0; pass < 2; ++pass)
    {
        QuobelTunnelHandler handler(&board, &exitLogic, &weightLogic);
        ASSERT_TRUE(handler.init(&configuration, &front));
        handler.lightCurtainEnter();
        handler.drain();
        // Enter while idle gives the same event as EnterWhileIdleIsUcl.
        EXPECT_EQ(std::vector<std::string>{"front event 2"}, t.take());
        handler.notifyHandleArticle(1, 100);
        handler.drain();
        EXPECT_EQ(QuobelTunnelHandler::AWAITING, handler.getState());
        // Clears the lines so the next pass starts from an empty transcript.
        t.take();
    }
    Logger::flush();
    // The handler's destructor logs this once its worker thread has been joined.
    EXPECT_NE(std::string::npos, logs.text().find("Stopping: m_workerThread.join() finished"));
}

} // namespace
} // namespace test
} // namespace sco
} // namespace zarn
