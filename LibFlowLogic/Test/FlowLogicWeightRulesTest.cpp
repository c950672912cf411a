/*
 * Tests the weight rules of the flow logic's state machine by calling its methods through
 * onScheduler. Covered are the changing-weight filter that decides when the entry belt stops, the
 * post-weight acceptance window, the checks before a session starts, weight-increase monitoring,
 * and the pay-state rules for increases, decreases and the low-weight time-out. Each case builds a
 * fresh harness and usually feeds a stable weight through the stable-weight observer, followed by
 * sync. It then drives or queries the machine and compares its verdicts, the observer lines in the
 * transcript and the records.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LibFlowLogic/Test/FlowLogicHarness.h"

namespace zarn {
namespace sco {
namespace test {
namespace {

typedef std::vector<std::string> Lines;
typedef flowLogic::StateMachineImplementation::Machine Machine;

// One call of changingWeightFilter: the moving sub-state, the weight change in grams, and whether
// that call must return true, the stop verdict.
struct FilterStep
{
    Machine::MovingSubState subState;
    int change;
    bool expectStop;
};

// lastStable is fed as the stable weight before the steps run; params holds the thresholds and
// filter lengths for that case.
struct FilterCase
{
    const char* name;
    int lastStable;
    std::vector<FilterStep> steps;
    flowLogic::StopEntryBeltFilterParams params;
};

// Low threshold 1600 g with filter length 3, high threshold 8000 g with filter length 15.
flowLogic::StopEntryBeltFilterParams defaults()
{
    flowLogic::StopEntryBeltFilterParams p;
    p.lowThresholdWeight = 1600;
    p.highThresholdWeight = 8000;
    p.lowThresholdFilterLength = 3;
    p.highThresholdFilterLength = 15;
    return p;
}

// Builds count equal steps with only the last one expecting a stop; count must be at least 1
// because back() is used.
std::vector<FilterStep> repeat(Machine::MovingSubState subState, int change, int count, bool lastStops)
{
    std::vector<FilterStep> steps(count, FilterStep{subState, change, false});
    steps.back().expectStop = lastStops;
    return steps;
}

TEST(FlowLogicWeightRulesTest, ChangingWeightFilter)
{
    const Machine::MovingSubState W = Machine::SUB_STATE_WAITING;
    const Machine::MovingSubState P = Machine::SUB_STATE_PASSING;
    const Machine::MovingSubState D = Machine::SUB_STATE_PASSED;
    flowLogic::StopEntryBeltFilterParams equal = defaults();
    // Both thresholds at 1600: the last case expects 1601 g to need the full high length of 15.
    equal.highThresholdWeight = 1600;
    // The expected counts fit a length that runs linearly between the two thresholds, 3 at 1600 g
    // and 15 at 8000 g: 3 + 12 × (4800 − 1600) / (8000 − 1600) = 9 for 4800 g. Below 1600 g, or
    // with a negative load, the second positive change already stops.
    const std::vector<FilterCase> cases = {
        {"light: the second positive change stops", 100, {{W, 3, false}, {W, 3, true}}, defaults()},
        {"light: small negative changes never stop", 100, {{W, -3, false}, {W, -4, false}, {W, 0, false}}, defaults()},
        {"heavy 4800 g needs 9 changes", 4800, repeat(W, 0, 9, true), defaults()},
        {"8000 g needs 15", 8000, repeat(W, 0, 15, true), defaults()},
        {"1600 g is not heavy", 1599, {{W, 1, false}, {W, 1, true}}, defaults()},
        {"a negative load is light", -100, {{W, 1, false}, {W, 1, true}}, defaults()},
        {"waiting to passing clears; passing stops on a positive change",
         100,
         {{W, 1, false}, {P, -3, false}, {P, -3, false}, {P, 2, true}},
         defaults()},
        {"passing: a negative change of 4 g stops", 100, {{P, 0, false}, {P, -4, true}}, defaults()},
        {"passed: single heavy article waits its length", 4800, repeat(D, 0, 9, true), defaults()},
        {"passed: -5 g stops", 100, {{D, -5, true}}, defaults()},
        {"equal thresholds: at them light, above them the high length", 1601, repeat(W, 0, 15, true), equal},
    };
    for (const FilterCase& c : cases)
    {
        HarnessOptions options;
        options.systemType = "QB";
        FlowLogicHarness h(options);
        h.flow->getStableWeightObserverInterface()->notifyStable(c.lastStable, c.lastStable, {}, {});
        h.sync();
        std::vector<bool> verdicts;
        h.onScheduler([&](Machine& m) {
            m.setStopEntyBeltFilterParams(c.params);
            // A first call in waiting with change 0 and the last argument true is made before the
            // steps and not judged; each step then passes false.
            m.changingWeightFilter(W, flowLogic::ChangingWeightEvent(0), true);
            for (const FilterStep& step : c.steps)
            {
                verdicts.push_back(m.changingWeightFilter(step.subState, flowLogic::ChangingWeightEvent(step.change),
                                                          false));
            }
        });
        // Guards the index loop below against a lambda that did not run every step.
        ASSERT_EQ(c.steps.size(), verdicts.size());
        for (size_t i = 0; i < verdicts.size(); ++i)
        {
            EXPECT_EQ(c.steps[i].expectStop, verdicts[i]) << c.name << " step " << i;
        }
    }
}

TEST(FlowLogicWeightRulesTest, PostWeightAcceptWindow)
{
    struct Case
    {
        const char* name;
        bool enabled;
        // The expected weight, the tolerance, the deviation added to the handled weight, and the
        // difference passed to postWeightAcceptFunction.
        int expected, tolerance, deviation, diff;
        bool skip;
        bool accepted;
    };
    // With expected 500, tolerance 20 and deviation 5, differences of 14 and -15 are accepted and
    // 16 is not. A tolerance of 80 of 100 is accepted and 81 is not. Skipping the weight check or
    // a missing setting always refuses.
    const std::vector<Case> cases = {
        {"inside the window", true, 500, 20, 5, 14, false, true},
        {"change above the maximum", true, 500, 20, 5, 16, false, false},
        {"a decrease inside the window", true, 500, 20, 5, -15, false, true},
        {"below the window", true, 500, 20, -10, -11, false, false},
        {"tolerance 80 of 100 is allowed", true, 100, 80, 0, 0, false, true},
        {"tolerance 81 of 100 is too big", true, 100, 81, 0, 0, false, false},
        {"skip weight check", true, 500, 20, 0, 0, true, false},
        {"switched off", false, 500, 20, 0, 0, false, false},
    };
    for (const Case& c : cases)
    {
        HarnessOptions options;
        options.ini = c.enabled ? "[FLOW]\nPOST_WEIGHT_ACCEPT_ENABLED=1\n" : "";
        FlowLogicHarness h(options);
        SecurityLevelHandlerBase::ArticleInfo article;
        article.barcode = "7";
        ScriptedHandler& handler = h.handler();
        // The scripted handler reports one handled article carrying these weight details.
        handler.toHandle = {article};
        handler.handledInfo.valid = true;
        handler.handledInfo.expectedWeight = c.expected;
        handler.handledInfo.tolerance = c.tolerance;
        handler.handledInfo.deviation = c.deviation;
        handler.handledInfo.skipWeightCheck = c.skip;
        handler.handledCount = 1;
        bool accepted = false;
        h.onScheduler([&](Machine& m) {
            m.setArticlesSum(c.expected);
            // The sum is the expected weight and the handled weight is expected plus deviation,
            // e.g. 505 in the first case, before the window is judged.
            m.articlesHandled(c.expected + c.deviation, c.expected + c.deviation);
            accepted = m.postWeightAcceptFunction(c.diff);
        });
        EXPECT_EQ(c.accepted, accepted) << c.name;
    }
}

TEST(FlowLogicWeightRulesTest, StartSessionCheck)
{
    struct Case
    {
        const char* name;
        const char* model;
        bool exitAgrees;
        // stable is fed through the observer; raw comes from the weight logic.
        int stable, raw;
        bool allowNegative;
        bool ok;
        Lines records;
    };
    // A raw weight of -5 is still accepted and -6 is refused with record 205; a negative stable
    // weight is refused unless the INI setting allows it.
    const std::vector<Case> cases = {
        {"empty scale", "ZK", true, 0, 0, false, true, {}},
        {"raw weight at minus the range", "ZK", true, 0, -5, false, true, {}},
        {"raw weight below minus the range", "ZK", true, 0, -6, false, false,
         {"record 205 Nak due negative weight on scale"}},
        {"negative stable weight refused", "ZK", true, -10, 0, false, false,
         {"record 205 Nak due negative weight on scale"}},
        {"negative stable weight allowed", "ZK", true, -10, 0, true, true, {}},
        {"exit logic refuses first", "QB", false, -10, 0, false, false,
         {"record 202 Nak due negative exit logic awaiting free belt/section"}},
        {"exit logic agrees", "QB", true, 0, 0, false, true, {}},
    };
    for (const Case& c : cases)
    {
        HarnessOptions options;
        options.systemType = c.model;
        options.ini = std::string("[FLOW]\nALLOW_START_SESSION_ON_NEGATIVE_WEIGHT=") + (c.allowNegative ? "1" : "0");
        FlowLogicHarness h(options);
        // In the QB case where the exit logic refuses, only record 202 appears even though the
        // stable weight is -10, so that check ends the evaluation before the weight check.
        h.exitLogic.okToStart = c.exitAgrees;
        h.weightLogic.rawWeight = c.raw;
        h.flow->getStableWeightObserverInterface()->notifyStable(c.stable, c.stable, {}, {});
        h.sync();
        // Clears records from construction, so only those from isOkToStartSession are compared.
        takeRecords();
        bool ok = false;
        h.onScheduler([&](Machine& m) { ok = m.isOkToStartSession("R1"); });
        EXPECT_EQ(c.ok, ok) << c.name;
        EXPECT_EQ(c.records, takeRecords()) << c.name;
    }
}

TEST(FlowLogicWeightRulesTest, WeightIncreaseMonitoring)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<int, int>> changes; // milliseconds after the start, grams
        int lastStable;
        bool violation;
    };
    // Changes at 50 and 100 ms fall inside the time filter and are neglected, as are changes of 4
    // g. A violation needs two counted increases with the largest not last, and a stable weight of
    // 20 left on the scale cancels it.
    const std::vector<Case> cases = {
        {"changes inside the time filter are neglected", {{50, 30}, {100, 30}}, 0, false},
        {"one counted change is no violation", {{150, 30}}, 0, false},
        {"bottle signature", {{150, 10}, {200, 30}}, 0, false},
        {"two increases, the largest not the last", {{150, 30}, {200, 10}}, 0, true},
        {"changes at the threshold are neglected", {{150, 4}, {200, 4}}, 0, false},
        {"weight left on the scale", {{150, 30}, {200, 10}}, 20, false},
    };
    for (const Case& c : cases)
    {
        FlowLogicHarness h;
        h.flow->getStableWeightObserverInterface()->notifyStable(c.lastStable, c.lastStable, {}, {});
        h.sync();
        h.onScheduler([](Machine& m) { m.startWeightIncTrackingTimer(); });
        int at = 0;
        for (const auto& change : c.changes)
        {
            // Advances the manual clock by the gap since the previous change, e.g. 150 then 50 ms,
            // so each change lands at its time after the start.
            h.clock().advance(boost::posix_time::milliseconds(change.first - at));
            at = change.first;
            h.onScheduler([&](Machine& m) { m.updateWeightIncCount(change.second, false); });
        }
        bool violation = false;
        h.onScheduler([&](Machine& m) {
            // The tracking timer is stopped before the verdict is read.
            m.stopWeightIncTrackingTimer();
            violation = m.getWeightIncViolation();
        });
        EXPECT_EQ(c.violation, violation) << c.name;
    }
}

// One pay-state rule: INI text, the state to enter, the articles sum, the stable weight and
// difference fed in, and the expected observer lines and records.
struct PayRule
{
    const char* name;
    const char* ini;
    SessionStateType state;
    int sum, weight, diff;
    Lines reports;
    Lines records;
};

// The Zelkan model's weight rules of the flow state while paying.
// Brings the machine into the state by the requests of the POS.
void enterState(FlowLogicHarness& h, SessionStateType state)
{
    // LOAD needs only the load request; PAY needs a start and then a pay request; any other state
    // stops after the start.
    if (state == SessionStateType::LOAD)
    {
        EXPECT_TRUE(h.controller->loadSessionRequest());
    }
    else
    {
        EXPECT_TRUE(h.controller->startSessionRequest("R1"));
        if (state == SessionStateType::PAY)
        {
            EXPECT_TRUE(h.controller->paySessionRequest());
        }
    }
    h.sync();
}

TEST(FlowLogicWeightRulesTest, FlowStatePayRules)
{
    // Start of the record with code 4; each row appends the difference details.
    const std::string inc4 = "record 4 Invalid weight difference detected: ";
    // With sum 1000, a difference of 5 is accepted and 40 is abuse 5; with
    // ERROR_INC_ON_WEIGHT_INCREASE_IN_PAY a difference of 6 gives error 4 and record 103. A
    // decrease of -5 is accepted and -6 is abuse in PAY. With ERROR_AWAY_IN_PAY it is error 3 with
    // record 102, and in LOAD with both flags set the error wins.
    const std::vector<PayRule> rules = {
        {"increase up to the threshold is accepted", "", SessionStateType::PAY, 1000, 1005, 5, {}, {}},
        {"increase above the threshold is abuse", "", SessionStateType::PAY, 1000, 1006, 40,
         {"observer abuse 5", "observer reportSessionState ABUSE"}, {inc4 + "40 1=40"}},
        {"error INC when configured", "[FLOW]\nERROR_INC_ON_WEIGHT_INCREASE_IN_PAY=1\n", SessionStateType::PAY,
         1000, 1006, 6, {"observer error 4", "observer reportSessionState ERROR"},
         {"record 103 Invalid weight difference detected: 6 1=6"}},
        {"threshold 0 switches the rule off", "[FLOW]\nABUSE_INC_THRESHOLD_WEIGHT_GRAM=0\n", SessionStateType::PAY,
         1000, 5000, 4000, {}, {}},
        {"decrease to the range is accepted", "[FLOW]\nABUSE_INC_ON_WEIGHT_DECREASE_IN_PAY=1\n",
         SessionStateType::PAY, 1000, 995, -5, {}, {}},
        {"decrease below the range in pay is abuse", "[FLOW]\nABUSE_INC_ON_WEIGHT_DECREASE_IN_PAY=1\n",
         SessionStateType::PAY, 1000, 994, -6, {"observer abuse 5", "observer reportSessionState ABUSE"},
         {inc4 + "-6 1=-6"}},
        {"error away in pay", "[FLOW]\nERROR_AWAY_IN_PAY=1\n", SessionStateType::PAY, 1000, 994, -6,
         {"observer error 3", "observer reportSessionState ERROR"},
         {"record 102 Invalid weight difference detected: -6 1=-6"}},
        {"both flags outside pay: error away",
         "[FLOW]\nERROR_AWAY_IN_PAY=1\nABUSE_INC_ON_WEIGHT_DECREASE_IN_PAY=1\n", SessionStateType::LOAD, 1000, 994,
         -6, {"observer error 3", "observer reportSessionState ERROR"},
         {"record 102 Invalid weight difference detected: -6 1=-6"}},
    };
    for (const PayRule& rule : rules)
    {
        HarnessOptions options;
        options.ini = rule.ini;
        FlowLogicHarness h(options);
        enterState(h, rule.state);
        // The sum is set after the state is entered, so the following stable weight is judged
        // against it.
        h.onScheduler([&](Machine& m) { m.setArticlesSum(rule.sum); });
        takeRecords();
        h.transcript.take();
        // Weight and difference are passed separately; the expected records show the difference,
        // e.g. 40 for a weight of 1006.
        h.flow->getStableWeightObserverInterface()->notifyStable(rule.weight, rule.diff, {}, {});
        h.sync();
        Lines reports = h.transcript.take("observer");
        EXPECT_EQ(rule.reports, reports) << rule.name;
        EXPECT_EQ(rule.records, takeRecords()) << rule.name;
    }
}

// The flow state going to its own inner error state is left and entered
// again (Zelkan model: the start-up flag is never cleared there).
TEST(FlowLogicWeightRulesTest, FlowStateIsEnteredAgainOnItsWayToAnInnerErrorState)
{
    HarnessOptions options;
    options.ini = "[FLOW]\nERROR_INC_ON_WEIGHT_INCREASE_IN_PAY=1\n";
    FlowLogicHarness h(options);
    enterState(h, SessionStateType::PAY);
    h.flow->getStableWeightObserverInterface()->notifyStable(300, 300, {}, {});
    h.sync();
    const Lines log = ScopedLogDirectory::splitLines(h.log());
    // The search starts at the guarded transition, and each following line must come after the
    // previous match.
    int at = ScopedLogDirectory::find(log, "Guarded transition (weight above threshold) to Error INC state");
    ASSERT_GE(at, 0);
    for (const char* line : {"Exit Pay state", "Exit Flow state", "Stop exit belts", "Enter Flow state with startup=1",
                             "Enter ErrorInc state"})
    {
        at = ScopedLogDirectory::find(log, line, at);
        EXPECT_GE(at, 0) << line;
    }
    // After the first "Exit Flow state", the router normal state is never entered, so the flow
    // state is entered again directly.
    EXPECT_EQ(-1, ScopedLogDirectory::find(log, "Enter Router Normal state", ScopedLogDirectory::find(log, "Exit Flow state")));
    takeRecords();
}

TEST(FlowLogicWeightRulesTest, LowWeightTimeoutInPay)
{
    // With start weight 1000 and a maximum of 20, 1020 keeps low-weight mode with the time-out
    // still at 3, while 1021 reports abuse 5, ends low-weight mode and sets the time-out to 0.
    for (int weight : {1020, 1021})
    {
        FlowLogicHarness h;
        enterState(h, SessionStateType::PAY);
        h.onScheduler([](Machine& m) {
            m.setArticlesSum(0);
            m.setLowWeightMode(true);
            m.setLowWeightTimeoutInPay(3);
            m.setLowWeightModeStartWeight(1000);
            m.setLowWeightMaxWeight(20);
        });
        h.transcript.take();
        // The difference passed is the weight minus the start weight, 20 or 21.
        h.flow->getStableWeightObserverInterface()->notifyStable(weight, weight - 1000, {}, {});
        h.sync();
        const bool abuse = weight > 1020;
        EXPECT_EQ(abuse ? Lines{"observer abuse 5"} : Lines{}, h.transcript.take("observer abuse")) << weight;
        bool lowWeight = true;
        int remaining = -1;
        h.onScheduler([&](Machine& m) {
            lowWeight = m.getLowWeightMode();
            remaining = m.getLowWeightTimeoutInPay();
        });
        EXPECT_EQ(!abuse, lowWeight);
        EXPECT_EQ(abuse ? 0 : 3, remaining);
        takeRecords();
    }
}

// The count-down of the low-weight time-out in pay: the third tick ends it,
// sets the sum to the last stable weight and judges that weight again.
TEST(FlowLogicWeightRulesTest, LowWeightTimeoutCountsDownWithTheTick)
{
    FlowLogicHarness h;
    h.flow->getStableWeightObserverInterface()->notifyStable(0, 0, {}, {});
    h.sync();
    enterState(h, SessionStateType::PAY);
    h.onScheduler([](Machine& m) {
        m.setLowWeightMode(true);
        m.setLowWeightTimeoutInPay(3);
        m.setLowWeightModeStartWeight(0);
        m.setLowWeightMaxWeight(20);
    });
    // 15 g is under the maximum of 20, so low-weight mode goes on and the count-down runs.
    h.flow->getStableWeightObserverInterface()->notifyStable(15, 15, {}, {});
    h.sync();
    std::vector<int> remaining;
    for (int tick = 0; tick < 3; ++tick)
    {
        // Each 1000 ms advance is one tick, so the time-out goes 3, 2, 1, 0.
        h.advance(1000);
        h.onScheduler([&](Machine& m) { remaining.push_back(m.getLowWeightTimeoutInPay()); });
    }
    EXPECT_EQ((std::vector<int>{2, 1, 0}), remaining);
    int sum = -1;
    bool lowWeight = true;
    h.onScheduler([&](Machine& m) {
        sum = m.getArticlesSum();
        lowWeight = m.getLowWeightMode();
    });
    // After the third tick the sum is the last stable weight, 15, and low-weight mode is off;
    // judged again against that sum, the weight raises no abuse.
    EXPECT_EQ(15, sum);
    EXPECT_FALSE(lowWeight);
    EXPECT_EQ(Lines{}, h.transcript.take("observer abuse"));
}

} // namespace
} // namespace test
} // namespace sco
} // namespace zarn
