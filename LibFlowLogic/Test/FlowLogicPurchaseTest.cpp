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

enum Answer
{
    NONE,
    ACK,
    NAK
};

// One step of a purchase: what the test scripts, what it does, the answer of
// a request, the reports the observers see in order, the pending records.
struct Step
{
    const char* name;
    std::function<void(FlowLogicHarness&)> script;
    std::function<bool(FlowLogicHarness&)> act;
    Answer answer;
    Lines reports;
    Lines records;
};

bool scan(FlowLogicHarness& h, const std::string& barcode)
{
    return h.controller->validArticle(barcode, false, false, 0, "milk", StaticWeightToleranceType::NONE, false, false,
                                      1, false, false, 0, false, {{240, 260}});
}

bool weight(FlowLogicHarness& h, int w, int diff)
{
    h.flow->getStableWeightObserverInterface()->notifyStable(w, diff, {}, {});
    return true;
}

SecurityLevelHandlerBase::ArticleInfo article(const std::string& barcode)
{
    SecurityLevelHandlerBase::ArticleInfo info;
    info.barcode = barcode;
    return info;
}

void runSteps(FlowLogicHarness& h, const std::vector<Step>& steps, const std::string& prefix, const char* model)
{
    h.sync();
    h.transcript.take();
    takeRecords();
    for (const Step& step : steps)
    {
        if (step.script)
        {
            step.script(h);
        }
        const bool answer = step.act(h);
        h.sync();
        if (step.answer != NONE)
        {
            EXPECT_EQ(step.answer == ACK, answer) << model << ": " << step.name;
        }
        Lines seen;
        for (const std::string& line : h.transcript.take())
        {
            if (line.compare(0, prefix.size(), prefix) == 0 || line.compare(0, 5, "exit ") == 0 ||
                line.compare(0, 15, "weightDatabase ") == 0)
            {
                seen.push_back(line);
            }
        }
        EXPECT_EQ(step.reports, seen) << model << ": " << step.name;
        EXPECT_EQ(step.records, takeRecords()) << model << ": " << step.name;
    }
}

// A purchase at full validation: a pay while the article is unhandled is
// refused with its one record, the matching weight hands the article.
TEST(FlowLogicPurchaseTest, PurchaseAtFullValidation)
{
    for (const char* model : {"ZK", "QB"})
    {
        const bool qb = std::string(model) == "QB";
        HarnessOptions options;
        options.systemType = model;
        FlowLogicHarness h(options);
        const std::vector<Step> steps = {
            {"start", nullptr, [](FlowLogicHarness& x) { return x.controller->startSessionRequest("R1"); }, ACK,
             qb ? Lines{"exit isOkToStartSession R1", "observer reportSessionState OPEN", "exit startSession R1",
                        "observer reportSessionState OPEN"}
                : Lines{"observer reportSessionState OPEN", "observer reportSessionState OPEN"},
             {}},
            {"article", nullptr, [](FlowLogicHarness& x) { return scan(x, "4001"); }, ACK, {}, {}},
            {"pay while unhandled", [](FlowLogicHarness& x) { x.handler().unhandled = 1; },
             [](FlowLogicHarness& x) { return x.controller->paySessionRequest(); }, NAK, {},
             {"record 205 Nak due to pending articles left to handle"}},
            {"matching weight",
             [qb](FlowLogicHarness& x) {
                 x.handler().toHandle = {article("4001")};
                 if (qb)
                 {
                     x.handler().verdict = SecurityReport::ArticleHandle;
                 }
             },
             [](FlowLogicHarness& x) { return weight(x, 250, 250); }, NONE, {"observer articleHandled 4001 250"}, {}},
            {"pay", [](FlowLogicHarness& x) { x.handler().unhandled = 0; },
             [](FlowLogicHarness& x) { return x.controller->paySessionRequest(); }, ACK,
             {"observer reportSessionState PAY"}, {}},
            {"end", nullptr, [](FlowLogicHarness& x) { return x.controller->endSessionRequest(); }, ACK,
             qb ? Lines{"observer reportSessionState CLOSED", "exit endSession 0", "weightDatabase closeSession"}
                : Lines{"observer occupied 1", "observer reportSessionState CLOSED", "weightDatabase closeSession"},
             {}},
        };
        runSteps(h, steps, "observer ", model);
    }
}


Lines observerLines(FlowLogicHarness& h)
{
    return h.transcript.take("observer ");
}

const std::string kInvalidInError = "record 201 Nak due to invalid state 1=SCO 2=ERROR";

struct ErrorRow
{
    const char* name;
    std::function<void(FlowLogicHarness&)> setup;
    std::function<void(FlowLogicHarness&)> trigger;
    Lines reports;
    Lines records;
    std::function<void(FlowLogicHarness&)> clear;
    Lines clearReports;
};

// Errors of an open Zelkan session at full validation: report, record, the
// refusals inside, the weight that clears it, auto resume, the stored state.
TEST(FlowLogicPurchaseTest, ErrorTable)
{
    const Lines backToSession = {"observer autoResume", "observer reportSessionState OPEN",
                                 "observer reportSessionState OPEN"};
    const Lines backToReady = {"observer autoResume", "observer reportSessionState OPEN"};
    const std::vector<ErrorRow> rows = {
        {"unscanned increase", nullptr, [](FlowLogicHarness& h) { weight(h, 300, 300); },
         {"observer error 4", "observer reportSessionState ERROR"},
         {"record 103 Invalid weight difference detected: 300 1=300"},
         [](FlowLogicHarness& h) { weight(h, 2, -298); }, backToSession},
        {"weight matching no scan",
         [](FlowLogicHarness& h) {
             EXPECT_TRUE(scan(h, "4001"));
             h.handler().unhandled = 1;
             h.handler().nearestBarcode = "4001";
             h.handler().nearestDifference = 45;
         },
         [](FlowLogicHarness& h) { weight(h, 500, 500); }, {"observer error 1", "observer reportSessionState ERROR"},
         {"record 100 Weight difference does not match any scanned article 1=4001 2=45"},
         [](FlowLogicHarness& h) { weight(h, 0, -500); }, backToReady},
        {"unstable weight", nullptr, [](FlowLogicHarness& h) { h.flow->getStableWeightObserverInterface()->notifyUnstable(); },
         {"observer error 2", "observer reportSessionState ERROR"}, {},
         [](FlowLogicHarness& h) { weight(h, 0, 0); }, backToReady},
        {"overload", nullptr, [](FlowLogicHarness& h) { h.flow->getStableWeightObserverInterface()->notifyInvalid(true); },
         {"observer error 5", "observer reportSessionState ERROR"}, {},
         [](FlowLogicHarness& h) { h.flow->getStableWeightObserverInterface()->notifyInvalid(false); },
         backToSession},
        {"removal of handled goods", [](FlowLogicHarness& h) { h.onScheduler([](Machine& m) { m.setArticlesSum(800); }); },
         [](FlowLogicHarness& h) { weight(h, 300, -500); }, {"observer error 3", "observer reportSessionState ERROR"},
         {"record 102 Invalid weight difference detected: -500 1=-500"},
         [](FlowLogicHarness& h) { weight(h, 800, 500); }, backToSession},
    };
    for (const ErrorRow& row : rows)
    {
        FlowLogicHarness h;
        EXPECT_TRUE(h.controller->startSessionRequest("R1"));
        h.sync();
        if (row.setup)
        {
            row.setup(h);
            h.sync();
        }
        h.transcript.take();
        takeRecords();
        row.trigger(h);
        h.sync();
        EXPECT_EQ(row.reports, observerLines(h)) << row.name;
        EXPECT_EQ(row.records, takeRecords()) << row.name;
        EXPECT_EQ(SessionStateType::OPEN, h.controller->getSessionState(true)) << row.name;
        // Refused inside the error: one explanation each.
        EXPECT_FALSE(scan(h, "4002")) << row.name;
        EXPECT_EQ(Lines{kInvalidInError}, takeRecords()) << row.name;
        EXPECT_FALSE(h.controller->paySessionRequest()) << row.name;
        EXPECT_EQ(Lines{kInvalidInError}, takeRecords()) << row.name;
        h.transcript.take();
        row.clear(h);
        h.sync();
        EXPECT_EQ(row.clearReports, observerLines(h)) << row.name;
        EXPECT_EQ(SessionStateType::OPEN, h.controller->getSessionState(false)) << row.name;
        EXPECT_EQ(Lines{}, takeRecords()) << row.name;
    }
}

struct AbuseRow
{
    const char* name;
    std::function<void(FlowLogicHarness&)> trigger;
    int abuse;
    bool purges;
    SessionStateType stored;
    bool ownRefusal; // the abuse state refuses the start itself
};

// Each abuse reports the abuse before ABUSE, refuses, and a resume returns
// through the flow state to the stored state; jam, UCL and UFO purge.
TEST(FlowLogicPurchaseTest, AbuseTable)
{
    const std::vector<AbuseRow> rows = {
        {"jam", [](FlowLogicHarness& h) { h.front().notifyTunnelHandlerEvent(QuobelTunnelHandler::TUNNEL_EVENT_JAM); },
         3, true, SessionStateType::OPEN, true},
        {"ufo", [](FlowLogicHarness& h) { h.front().notifyTunnelHandlerEvent(QuobelTunnelHandler::TUNNEL_EVENT_UFO); },
         1, true, SessionStateType::OPEN, true},
        {"ucl", [](FlowLogicHarness& h) { h.flow->getLightCurtainObserverInterface()->notifyObjectEnter(1); }, 2, true,
         SessionStateType::OPEN, true},
        {"inc in pay",
         [](FlowLogicHarness& h) {
             EXPECT_TRUE(h.controller->paySessionRequest());
             h.sync();
             h.transcript.take();
             weight(h, 400, 400);
         },
         5, false, SessionStateType::PAY, true},
        {"twc outside pay",
         [](FlowLogicHarness& h) {
             h.handler().verdict = SecurityReport::AbuseTwc;
             weight(h, 400, 400);
         },
         13, false, SessionStateType::OPEN, false},
    };
    for (const AbuseRow& row : rows)
    {
        HarnessOptions options;
        options.ini = "[FLOW]\nABUSE_TWC_OUTSIDE_PAY=1\n";
        FlowLogicHarness h(options);
        EXPECT_TRUE(h.controller->startSessionRequest("R1"));
        h.sync();
        h.handler().toPurge = {"4001"};
        h.transcript.take();
        takeRecords();
        row.trigger(h);
        h.sync();
        Lines expected = {"observer abuse " + std::to_string(row.abuse), "observer reportSessionState ABUSE"};
        EXPECT_EQ(expected, observerLines(h)) << row.name;
        takeRecords();
        h.handler().verdict = SecurityReport::NoReport;
        EXPECT_FALSE(h.controller->startSessionRequest("R2")) << row.name;
        EXPECT_EQ(Lines{"record 201 Nak due to invalid state 1=SCO 2=ABUSE"}, takeRecords()) << row.name;
        EXPECT_EQ(row.ownRefusal, h.log().find("Abuse transition (StartSessionEvent) set result and stay") !=
                                      std::string::npos)
            << row.name;
        // Weights and light-curtain events change nothing while it lasts.
        weight(h, 0, 0);
        h.flow->getLightCurtainObserverInterface()->notifyObjectEnter(1);
        h.sync();
        EXPECT_EQ(Lines{}, observerLines(h)) << row.name;
        h.controller->resume();
        h.sync();
        const Lines seen = observerLines(h);
        ASSERT_FALSE(seen.empty()) << row.name;
        EXPECT_EQ(row.purges, seen.front() == "observer articleNotHandledTimeout 4001") << row.name;
        EXPECT_EQ(std::string("observer reportSessionState ") + stateText(row.stored), seen.back()) << row.name;
        EXPECT_EQ(row.stored, h.controller->getSessionState(false)) << row.name;
        takeRecords();
    }
}

// Level 5: the first pay entry with a failing total weight check reports PAY,
// then the abuse; its record comes from the handler.
TEST(FlowLogicPurchaseTest, TotalWeightCheckOnPayEntry)
{
    FlowLogicHarness h;
    SecurityLevelParametersType parameters;
    parameters.level = 5;
    parameters.randomCheckLevel = 5;
    EXPECT_TRUE(h.controller->setWeightSecurityLevel(parameters, false));
    EXPECT_TRUE(h.controller->startSessionRequest("R1"));
    h.sync();
    h.handler().totalWeightCheckPasses = false;
    h.transcript.take();
    EXPECT_TRUE(h.controller->paySessionRequest());
    h.sync();
    Lines seen;
    for (const std::string& line : h.transcript.take())
    {
        if (line.compare(0, 9, "observer ") == 0 || line == "handler performTotalWeightCheck")
        {
            seen.push_back(line);
        }
    }
    EXPECT_EQ((Lines{"observer reportSessionState PAY", "handler performTotalWeightCheck", "observer abuse 13",
                     "observer reportSessionState ABUSE"}),
              seen);
    // Resumed, the pay phase comes back with PAY.
    h.handler().totalWeightCheckPasses = true;
    h.controller->resume();
    h.sync();
    EXPECT_EQ(SessionStateType::PAY, h.controller->getSessionState(false));
}

// A weight put down before any scan is held; the countdown releases it T+1
// ticks later, a scan at once.
TEST(FlowLogicPurchaseTest, DelayedStableWeight)
{
    const int timeout = 2;
    {
        HarnessOptions options;
        options.ini = "[FLOW]\nDELAYED_STABLE_WEIGHT_TIMEOUT_S=" + std::to_string(timeout) + "\n";
        FlowLogicHarness h(options);
        EXPECT_TRUE(h.controller->startSessionRequest("R1"));
        h.sync();
        h.transcript.take();
        weight(h, 300, 300);
        h.sync();
        int judgedAt = 0;
        for (int tick = 1; tick <= timeout + 2 && judgedAt == 0; ++tick)
        {
            h.advance(1000);
            if (!h.transcript.take("observer error 4").empty())
            {
                judgedAt = tick;
            }
        }
        EXPECT_EQ(timeout + 1, judgedAt);
        takeRecords();
    }
    {
        HarnessOptions options;
        options.ini = "[FLOW]\nDELAYED_STABLE_WEIGHT_TIMEOUT_S=" + std::to_string(timeout) + "\n";
        FlowLogicHarness h(options);
        EXPECT_TRUE(h.controller->startSessionRequest("R1"));
        h.sync();
        weight(h, 300, 300);
        h.sync();
        h.transcript.take();
        h.handler().unhandled = 1;
        h.handler().toHandle = {article("4001")};
        EXPECT_TRUE(scan(h, "4001"));
        h.sync();
        EXPECT_EQ(Lines{"observer articleHandled 4001 300"}, observerLines(h));
        EXPECT_EQ(Lines{}, takeRecords());
    }
}

struct PhaseStep
{
    const char* name;
    std::function<bool(FlowLogicControlInterface&)> request;
    bool answer;
    Lines reports;
};

// Load, unload and pay-fail: each request, its answer and the state reported.
TEST(FlowLogicPurchaseTest, LoadUnloadPayFailTransitions)
{
    auto load = [](FlowLogicControlInterface& c) { return c.loadSessionRequest(); };
    auto loadEnd = [](FlowLogicControlInterface& c) { return c.abortLoadSessionRequest(); };
    auto unload = [](FlowLogicControlInterface& c) { return c.unloadSessionRequest(); };
    auto unloadEnd = [](FlowLogicControlInterface& c) { return c.abortUnloadSessionRequest(); };
    auto payFail = [](FlowLogicControlInterface& c) { return c.payFailRequest(); };
    auto toClosed = [](FlowLogicControlInterface& c) { return c.resumePayFailToClosedSessionRequest(); };
    auto pay = [](FlowLogicControlInterface& c) { return c.paySessionRequest(); };
    auto start = [](FlowLogicControlInterface& c) { return c.startSessionRequest("R9"); };
    const Lines closed = {"observer reportSessionState CLOSED"};
    const std::vector<PhaseStep> steps = {
        {"load", load, true, {"observer reportSessionState LOAD"}},
        {"load again", load, false, {}},
        {"unload end in load", unloadEnd, false, {}},
        {"pay in load", pay, false, {}},
        {"load end", loadEnd, true, closed},
        {"unload", unload, true, {"observer reportSessionState UNLOAD"}},
        {"load end in unload", loadEnd, false, {}},
        {"pay fail in unload", payFail, true, {"observer reportSessionState PAYFAIL"}},
        {"start in pay fail", start, false, {}},
        {"load from pay fail", load, true, {"observer reportSessionState LOAD"}},
        {"pay fail in load", payFail, true, {"observer reportSessionState PAYFAIL"}},
        {"unload from pay fail", unload, true, {"observer reportSessionState UNLOAD"}},
        {"unload end", unloadEnd, true, closed},
        {"load", load, true, {"observer reportSessionState LOAD"}},
        {"pay fail", payFail, true, {"observer reportSessionState PAYFAIL"}},
        {"pay from pay fail", pay, true, {"observer reportSessionState PAY"}},
        {"pay fail in pay", payFail, true, {"observer reportSessionState PAYFAIL"}},
        {"to closed", toClosed, true, closed},
    };
    FlowLogicHarness h;
    h.transcript.take();
    for (const PhaseStep& step : steps)
    {
        EXPECT_EQ(step.answer, step.request(*h.controller)) << step.name;
        h.sync();
        EXPECT_EQ(step.reports, observerLines(h)) << step.name;
        takeRecords();
    }
}

// With error AWAY in pay, an away error raised in load, unload or pay-fail
// returns to that same state once the weight is back.
TEST(FlowLogicPurchaseTest, AwayErrorReturnsToLoadUnloadAndPayFail)
{
    struct Case
    {
        SessionStateType state;
        std::function<void(FlowLogicControlInterface&)> enter;
    };
    const std::vector<Case> cases = {
        {SessionStateType::LOAD, [](FlowLogicControlInterface& c) { EXPECT_TRUE(c.loadSessionRequest()); }},
        {SessionStateType::UNLOAD, [](FlowLogicControlInterface& c) { EXPECT_TRUE(c.unloadSessionRequest()); }},
        {SessionStateType::PAYFAIL,
         [](FlowLogicControlInterface& c) {
             EXPECT_TRUE(c.loadSessionRequest());
             EXPECT_TRUE(c.payFailRequest());
         }},
    };
    for (const Case& c : cases)
    {
        for (bool resume : {false, true})
        {
            HarnessOptions options;
            options.ini = "[FLOW]\nERROR_AWAY_IN_PAY=1\n";
            FlowLogicHarness h(options);
            c.enter(*h.controller);
            h.sync();
            h.onScheduler([](Machine& m) { m.setArticlesSum(1000); });
            h.transcript.take();
            weight(h, 900, -100);
            h.sync();
            EXPECT_EQ((Lines{"observer error 3", "observer reportSessionState ERROR"}), observerLines(h))
                << stateText(c.state);
            EXPECT_EQ(Lines{"record 102 Invalid weight difference detected: -100 1=-100"}, takeRecords());
            if (resume)
            {
                h.controller->resume();
            }
            else
            {
                weight(h, 1002, 102);
            }
            h.sync();
            const Lines back = {"observer autoResume",
                                std::string("observer reportSessionState ") + stateText(c.state)};
            EXPECT_EQ(resume ? Lines{back[1]} : back, observerLines(h)) << stateText(c.state) << resume;
            EXPECT_EQ(c.state, h.controller->getSessionState(false));
            EXPECT_EQ(Lines{}, takeRecords());
        }
    }
}

// A resume can leave a negative articles sum; a weight of the same size on
// the other side is an error that stays, not a weight passed back and forth.
TEST(FlowLogicPurchaseTest, NegativeSumKeepsTheIncreaseError)
{
    FlowLogicHarness h;
    EXPECT_TRUE(h.controller->startSessionRequest("R1"));
    h.sync();
    h.onScheduler([](Machine& m) { m.setArticlesSum(-50); });
    h.transcript.take();
    takeRecords();
    weight(h, 50, 100);
    h.sync();
    EXPECT_EQ((Lines{"observer error 4", "observer reportSessionState ERROR"}), observerLines(h));
    EXPECT_EQ(Lines{"record 103 Invalid weight difference detected: 100 1=100"}, takeRecords());
    weight(h, -48, -98);
    h.sync();
    EXPECT_EQ(SessionStateType::OPEN, h.controller->getSessionState(false));
    takeRecords();
}

} // namespace
} // namespace test
} // namespace sco
} // namespace zarn
