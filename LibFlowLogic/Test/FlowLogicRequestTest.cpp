#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "LibFlowLogic/Test/FlowLogicHarness.h"

namespace zarn {
namespace sco {
namespace test {
namespace {

typedef std::vector<std::string> Lines;
typedef flowLogic::StateMachineImplementation::Machine Machine;

std::string invalidState(const std::string& mode, const std::string& state)
{
    return "record 201 Nak due to invalid state 1=" + mode + " 2=" + state;
}

struct Reach
{
    const char* name;
    std::function<void(FlowLogicHarness&)> enter;
    const char* mode;
    const char* state;
    bool idle;
    // Requests that move this state on; their own tests cover them.
    std::set<std::string> skip = {};
};

struct Ask
{
    const char* name;
    std::function<bool(FlowLogicControlInterface&)> call;
};

// Every request in every state the start can reach: one answer each, and at
// most one explanation per refusal (the 201 rules of the front and the outer
// state together).
TEST(FlowLogicRequestTest, EveryRequestInEveryReachableStateIsAnsweredOnce)
{
    const std::vector<Reach> reaches = {
        {"idle", [](FlowLogicHarness&) {}, "SCO", "CLOSED", true},
        {"jam abuse",
         [](FlowLogicHarness& h) { h.front().notifyTunnelHandlerEvent(QuobelTunnelHandler::TUNNEL_EVENT_JAM); }, "SCO",
         "ABUSE", false},
        {"ucl abuse by light curtain", [](FlowLogicHarness& h) { h.flow->getLightCurtainObserverInterface()->notifyObjectEnter(1); },
         "SCO", "ABUSE", false},
        {"weight increase error",
         [](FlowLogicHarness& h) { h.flow->getStableWeightObserverInterface()->notifyStable(100, 100, {}, {}); },
         "SCO", "ERROR", false},
        {"overload", [](FlowLogicHarness& h) { h.flow->getStableWeightObserverInterface()->notifyInvalid(true); },
         "SCO", "ERROR", false},
        {"cashier mode", [](FlowLogicHarness& h) { EXPECT_TRUE(h.controller->cashierEnterRequest()); }, "CASHIER",
         "CLOSED", false, {"start", "load", "unload", "setWeightSecurityLevel"}},
    };
    const std::vector<WeightRangeMinMax> ranges{{100, 120}};
    const std::vector<Ask> asks = {
        {"start", [](FlowLogicControlInterface& c) { return c.startSessionRequest("R1"); }},
        {"pay", [](FlowLogicControlInterface& c) { return c.paySessionRequest(); }},
        {"abortPay", [](FlowLogicControlInterface& c) { return c.abortPaySessionRequest(); }},
        {"end", [](FlowLogicControlInterface& c) { return c.endSessionRequest(); }},
        {"nonBarcoded", [](FlowLogicControlInterface& c) { return c.nonBarcoded(); }},
        {"validArticle",
         [&](FlowLogicControlInterface& c) {
             return c.validArticle("4001", false, false, 0, "milk", StaticWeightToleranceType::NONE, false, false, 1,
                                   false, false, 0, false, ranges);
         }},
        {"load", [](FlowLogicControlInterface& c) { return c.loadSessionRequest(); }},
        {"loadEnd", [](FlowLogicControlInterface& c) { return c.abortLoadSessionRequest(); }},
        {"unload", [](FlowLogicControlInterface& c) { return c.unloadSessionRequest(); }},
        {"unloadEnd", [](FlowLogicControlInterface& c) { return c.abortUnloadSessionRequest(); }},
        {"payFail", [](FlowLogicControlInterface& c) { return c.payFailRequest(); }},
        {"payFailResume", [](FlowLogicControlInterface& c) { return c.resumePayFailToClosedSessionRequest(); }},
        {"attendantWeightAccepted", [](FlowLogicControlInterface& c) { return c.attendantWeightAccepted("4001"); }},
        {"setWeightSecurityLevel",
         [](FlowLogicControlInterface& c) { return c.setWeightSecurityLevel(SecurityLevelParametersType(), false); }},
        {"cashierEnd", [](FlowLogicControlInterface& c) { return c.cashierEndRequest(); }},
    };
    // Answer, then the explanations, in idle and elsewhere.
    struct Expect
    {
        bool answer;
        int idleRecords;
        int otherRecords;
    };
    const std::map<std::string, Expect> expected = {
        {"start", {true, 0, 1}},         {"pay", {false, 1, 1}},
        {"abortPay", {false, 1, 1}},     {"end", {false, 1, 1}},
        {"nonBarcoded", {false, 1, 1}},  {"validArticle", {false, 1, 1}},
        {"load", {true, 0, 0}},          {"loadEnd", {false, 0, 0}},
        {"unload", {true, 0, 0}},        {"unloadEnd", {false, 0, 0}},
        {"payFail", {false, 0, 0}},      {"payFailResume", {false, 0, 0}},
        {"attendantWeightAccepted", {true, 0, 0}}, {"setWeightSecurityLevel", {false, 0, 1}},
        {"cashierEnd", {true, 0, 0}},
    };
    // An accepted request moves the machine on: each one starts afresh.
    for (const Reach& reach : reaches)
    {
        for (const Ask& ask : asks)
        {
            if (reach.skip.count(ask.name) != 0)
            {
                continue;
            }
            FlowLogicHarness h;
            reach.enter(h);
            h.sync();
            EXPECT_EQ(reach.state, std::string(stateText(h.controller->getSessionState(false)))) << reach.name;
            takeRecords();
            const Expect& e = expected.at(ask.name);
            const bool answer = ask.call(*h.controller);
            const bool accepted = e.answer && (reach.idle || (ask.name != std::string("start") &&
                                                              ask.name != std::string("load") &&
                                                              ask.name != std::string("unload")));
            const bool expectedAnswer = ask.name == std::string("setWeightSecurityLevel") ? reach.idle : accepted;
            EXPECT_EQ(expectedAnswer, answer) << reach.name << ": " << ask.name;
            const Lines records = takeRecords();
            const size_t count = reach.idle ? e.idleRecords : e.otherRecords;
            ASSERT_EQ(count, records.size()) << reach.name << ": " << ask.name;
            if (count == 1)
            {
                EXPECT_EQ(invalidState(reach.mode, reach.state), records[0]) << reach.name << ": " << ask.name;
            }
        }
    }
}

// A start refused during an abuse: one pending record naming mode and state.
TEST(FlowLogicRequestTest, StartRefusedDuringAbuseLeavesOneRecord)
{
    FlowLogicHarness h;
    h.front().notifyTunnelHandlerEvent(QuobelTunnelHandler::TUNNEL_EVENT_JAM);
    h.sync();
    takeRecords();
    EXPECT_FALSE(h.controller->startSessionRequest("R7"));
    EXPECT_EQ(Lines{invalidState("SCO", "ABUSE")}, takeRecords());
    EXPECT_NE(std::string::npos, h.log().find("Abuse transition (StartSessionEvent) set result and stay"));
}

struct FrontRule
{
    const char* name;
    std::function<void(Machine&)> setup;
    std::function<bool(FlowLogicControlInterface&)> call;
    bool answer;
    Lines records;
};

// The front's own 201 rule, judged on the state after the answer.
TEST(FlowLogicRequestTest, FrontFilesInvalidStateOnlyWhereTheStateDoesNotAllowTheRequest)
{
    const std::vector<FrontRule> rules = {
        {"pay refused while open", [](Machine& m) { m.reportSessionState(SessionStateType::OPEN); },
         [](FlowLogicControlInterface& c) { return c.paySessionRequest(); }, false, {}},
        {"valid article refused while open", [](Machine& m) { m.reportSessionState(SessionStateType::OPEN); },
         [](FlowLogicControlInterface& c) {
             return c.validArticle("1", false, false, 0, "", StaticWeightToleranceType::NONE, false, false, 1, false,
                                   false, 0, true, {});
         },
         false, {}},
        {"end refused while paying", [](Machine& m) { m.reportSessionState(SessionStateType::PAY); },
         [](FlowLogicControlInterface& c) { return c.endSessionRequest(); }, false, {}},
        {"non-barcoded refused while open in normal mode",
         [](Machine& m) { m.reportSessionState(SessionStateType::OPEN); },
         [](FlowLogicControlInterface& c) { return c.nonBarcoded(); }, false, {}},
        {"non-barcoded refused while open in cashier mode",
         [](Machine& m) {
             m.reportMode(ModeType::CASHIER);
             m.reportSessionState(SessionStateType::OPEN);
         },
         [](FlowLogicControlInterface& c) { return c.nonBarcoded(); }, false, {invalidState("CASHIER", "OPEN")}},
        {"abort pay refused while open", [](Machine& m) { m.reportSessionState(SessionStateType::OPEN); },
         [](FlowLogicControlInterface& c) { return c.abortPaySessionRequest(); }, false,
         {invalidState("SCO", "OPEN")}},
    };
    for (const FrontRule& rule : rules)
    {
        FlowLogicHarness h;
        h.onScheduler(rule.setup);
        takeRecords();
        EXPECT_EQ(rule.answer, rule.call(*h.controller)) << rule.name;
        EXPECT_EQ(rule.records, takeRecords()) << rule.name;
    }
}

// The refusal is judged by the state that gave it, not by the state the
// machine has moved on to when the requester reads it: a pay refused in
// error TOUCH is explained even when the resume queued behind it has already
// reopened the session.
TEST(FlowLogicRequestTest, InvalidStateIsJudgedByTheAnsweringState)
{
    FlowLogicHarness h;
    EXPECT_TRUE(h.controller->startSessionRequest("R1"));
    h.sync();
    for (int round = 0; round < 40; ++round)
    {
        h.flow->getStableWeightObserverInterface()->notifyUnstable();
        h.sync();
        ASSERT_EQ(SessionStateType::ERROR, h.controller->getSessionState(false)) << round;
        takeRecords();
        const uint64_t before = h.front().getQueuedEventCount();
        bool answer = true;
        std::thread payer([&h, &answer] { answer = h.controller->paySessionRequest(); });
        while (h.front().getQueuedEventCount() == before)
        {
            std::this_thread::yield();
        }
        h.controller->resume();
        payer.join();
        EXPECT_FALSE(answer) << round;
        const Lines records = takeRecords();
        ASSERT_EQ(1u, records.size()) << round;
        EXPECT_EQ(0u, records[0].find("record 201 Nak due to invalid state")) << records[0];
        h.sync();
        ASSERT_EQ(SessionStateType::OPEN, h.controller->getSessionState(false)) << round;
    }
}

TEST(FlowLogicRequestTest, RefusedStartKeepsItsReceiptId)
{
    FlowLogicHarness h;
    // Goods on the scale: the start is refused, and as it is refused while
    // closed, without a record.
    h.weightLogic.rawWeight = 50;
    h.flow->getStableWeightObserverInterface()->notifyStable(50, -1, {}, {});
    h.sync();
    takeRecords();
    EXPECT_FALSE(h.controller->startSessionRequest("R42"));
    EXPECT_EQ(Lines{}, takeRecords());
    std::string receipt;
    h.onScheduler([&](Machine& m) { receipt = m.getReceiptId(); });
    EXPECT_EQ("R42", receipt);
}

// Requests that never reach the machine, and notifications that queue nothing.
TEST(FlowLogicRequestTest, AnswersWithoutTheMachine)
{
    FlowLogicHarness h;
    struct Case
    {
        const char* name;
        std::function<bool()> call;
        bool answer;
    };
    FlowLogicControlInterface& c = *h.controller;
    const std::vector<Case> cases = {
        {"learningEnter", [&] { return c.learningEnterRequest("a", "b", 1); }, false},
        {"learningEnd", [&] { return c.learningEndRequest(); }, false},
        {"manualCalibrationEnter", [&] { return c.manualCalibrationEnterRequest(); }, false},
        {"manualCalibrationEnd", [&] { return c.manualCalibrationEndRequest(); }, false},
        {"resetManualCalibration", [&] { return c.resetManualCalibrationRequest(); }, false},
        {"infeedBeltPause", [&] { return c.infeedBeltPause(); }, false},
        {"infeedBeltContinue", [&] { return c.infeedBeltContinue(); }, false},
        {"pauseTunnelProcessing", [&] { return c.pauseTunnelProcessing(true); }, false},
        {"startTunnelProcessing", [&] { return c.startTunnelProcessing(); }, false},
        {"invalidArticle", [&] { return c.invalidArticle("1"); }, true},
        {"articleSelected", [&] { return c.articleSelected("1", 2); }, true},
        {"weightPricedArticleConfirmed", [&] { return c.weightPricedArticleConfirmed("1", 2); }, true},
        {"abort", [&] { return c.abort(); }, true},
        {"attendantWeightAccepted without remote acceptance", [&] { return c.attendantWeightAccepted("1"); }, true},
        {"abortNonBarcoded while off", [&] { return c.abortNonBarcoded(); }, true},
        {"tunnel event 3", [&] {
             h.front().notifyTunnelHandlerEvent(static_cast<QuobelTunnelHandler::TunnelHandlerEventType>(3));
             return true;
         },
         true},
    };
    for (const Case& kase : cases)
    {
        const uint64_t before = h.front().getQueuedEventCount();
        EXPECT_EQ(kase.answer, kase.call()) << kase.name;
        EXPECT_EQ(before, h.front().getQueuedEventCount()) << kase.name;
    }
    std::vector<WeightRangeMinMax> ranges{{1, 2}};
    c.getCalculatedWeightRanges("1", ranges);
    EXPECT_EQ(1u, ranges.size());
    EXPECT_TRUE(takeRecords().empty());
}

// Below level 6 a light-curtain trigger goes to the tunnel handler only; the
// Zelkan model has none and drops it with a warning.
TEST(FlowLogicRequestTest, LightCurtainBelowFullValidationSkipsTheMachine)
{
    for (const char* model : {"QB", "ZK"})
    {
        HarnessOptions options;
        options.systemType = model;
        FlowLogicHarness h(options);
        SecurityLevelParametersType late;
        late.level = 5;
        ASSERT_TRUE(h.controller->setWeightSecurityLevel(late, false));
        const uint64_t before = h.front().getQueuedEventCount();
        h.flow->getLightCurtainObserverInterface()->notifyObjectEnter(1);
        h.flow->getLightCurtainObserverInterface()->notifyObjectLeave(1, 0);
        const bool qb = std::string(model) == "QB";
        if (qb)
        {
            h.front().getTunnelHandler()->drain();
        }
        // The idle tunnel handler reports the enter as one UCL; nothing else is queued.
        EXPECT_EQ(before + (qb ? 1 : 0), h.front().getQueuedEventCount()) << model;
        EXPECT_EQ(0, h.clock().armedTimers() - 1) << "only the tick is armed";
        EXPECT_EQ(qb, h.log().find("Received LightCurtain enter trigger.") != std::string::npos) << model;
        EXPECT_EQ(!qb, h.log().find("Light curtain enter without a tunnel handler, dropped") != std::string::npos);
        if (!qb) // the QB station is in the UCL abuse now
        {
            ASSERT_TRUE(h.controller->setWeightSecurityLevel(SecurityLevelParametersType(), false));
        }
    }
}

TEST(FlowLogicRequestTest, ChangingWeightIsKeptUntilTheNextStableWeight)
{
    FlowLogicHarness h;
    StableWeightObserverInterface& weights = *h.flow->getStableWeightObserverInterface();
    weights.notifyChanging(7);
    int changing = -1;
    h.onScheduler([&](Machine& m) { changing = m.isChangingWeight(); });
    EXPECT_EQ(7, changing);
    weights.notifyStable(0, -3, {}, {});
    h.onScheduler([&](Machine& m) {
        changing = m.isChangingWeight();
        EXPECT_EQ(0, m.lastStableWeight().weight);
        EXPECT_EQ(-3, m.lastStableWeight().diff);
    });
    EXPECT_EQ(0, changing);
}

} // namespace
} // namespace test
} // namespace sco
} // namespace zarn
