/*
 * Drives the flow logic controller through FlowLogicHarness and checks what observers, the
 * handler, the weight database and the record sink saw. Each test makes a fresh harness, sends
 * requests to its controller or events to the flow's observer interfaces, calls sync, then
 * compares the drained transcript and takeRecords() against expected lists. Most tests are tables
 * of rows or steps walked by a loop, and the loop names the failing row in its messages. The
 * transcript and the records build up across calls, so every check first drains what earlier setup
 * produced. The order is always act, then sync, then take; reading before sync would miss work the
 * flow has not yet run.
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

// Compared as whole vectors, so both the count and the order of lines must match exactly.
typedef std::vector<std::string> Lines;
// The machine reached through h.onScheduler, where tests set or read its sums and low-weight
// fields directly.
typedef flowLogic::StateMachineImplementation::Machine Machine;

// NONE skips the check of a step's return value; the weight steps use it because weight() always
// returns true.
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
    // Optional; it runs before act to prime the handler, for example to set unhandled or toHandle.
    std::function<void(FlowLogicHarness&)> script;
    // Its bool is compared only when answer is not NONE; ACK expects true and NAK expects false.
    std::function<bool(FlowLogicHarness&)> act;
    Answer answer;
    Lines reports;
    Lines records;
};

// Returns the controller's acceptance of the scan. The trailing {240, 260} pair brackets the 250
// that the matching-weight step puts down.
bool scan(FlowLogicHarness& h, const std::string& barcode)
{
    return h.controller->validArticle(barcode, false, false, 0, "milk", StaticWeightToleranceType::NONE, false, false,
                                      1, false, false, 0, false, {{240, 260}});
}

// Reports w as a stable weight, with diff as its change from the last one, both passed straight to
// notifyStable. It always returns true so it can serve as a Step::act.
bool weight(FlowLogicHarness& h, int w, int diff)
{
    h.flow->getStableWeightObserverInterface()->notifyStable(w, diff, {}, {});
    return true;
}

// Only the barcode is set; the handler's toHandle and purge checks in these tests compare nothing
// else.
SecurityLevelHandlerBase::ArticleInfo article(const std::string& barcode)
{
    SecurityLevelHandlerBase::ArticleInfo info;
    info.barcode = barcode;
    return info;
}

// Kept lines are those starting with prefix, "exit " or "weightDatabase "; for example "exit
// isOkToStartSession R1" is kept and handler lines are dropped. The sync and the two drains first
// keep the harness's setup output out of the first step's expectations.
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
        // sync after act lets queued flow work finish before the transcript is read.
        const bool answer = step.act(h);
        h.sync();
        if (step.answer != NONE)
        {
            EXPECT_EQ(step.answer == ACK, answer) << model << ": " << step.name;
        }
        Lines seen;
        for (const std::string& line : h.transcript.take())
        {
            // The lengths 5 and 15 must stay equal to the lengths of their literals, or the prefix
            // test matches too little or fails.
            if (line.compare(0, prefix.size(), prefix) == 0 || line.compare(0, 5, "exit ") == 0 ||
                line.compare(0, 15, "weightDatabase ") == 0)
            {
                seen.push_back(line);
            }
        }
        EXPECT_EQ(step.reports, seen) << model << ": " << step.name;
        // takeRecords drains, so each step is judged only on the records its own action produced.
        EXPECT_EQ(step.records, takeRecords()) << model << ": " << step.name;
    }
}

// A purchase at full validation: a pay while the article is unhandled is
// refused with its one record, the matching weight hands the article.
TEST(FlowLogicPurchaseTest, PurchaseAtFullValidation)
{
    // The two system types expect different transcripts: QB adds exit lines around start and end
    // and needs an ArticleHandle verdict, while ZK reports "occupied 1" at the end.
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
                 // Set before the weight, so the handler hands 4001 and observers get
                 // articleHandled with the weight 250.
                 x.handler().toHandle = {article("4001")};
                 if (qb)
                 {
                     // Only QB needs the verdict; ZK hands the article without it.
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
        // The prefix "observer " keeps observer reports plus the exit and weightDatabase lines.
        runSteps(h, steps, "observer ", model);
    }
}


Lines observerLines(FlowLogicHarness& h)
{
    // Returns the transcript lines taken with the "observer " prefix.
    return h.transcript.take("observer ");
}

// The one record expected for each scan or pay refused while the session is in ERROR.
const std::string kInvalidInError = "record 201 Nak due to invalid state 1=SCO 2=ERROR";

// setup is optional; trigger raises the error, and clear is the event that should end it, with
// clearReports as the expected observer lines.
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
    // Rows differ in how many OPEN reports follow autoResume: the increase, overload and removal
    // rows expect two, the mismatch and unstable rows only one.
    const Lines backToSession = {"observer autoResume", "observer reportSessionState OPEN",
                                 "observer reportSessionState OPEN"};
    const Lines backToReady = {"observer autoResume", "observer reportSessionState OPEN"};
    // Worked cases: a weight of 300 with nothing scanned gives error 4 and record 103 with 300,
    // and 2 with diff -298 clears it. With the sum at 800, a weight of 300 with diff -500 gives
    // error 3 and record 102 with -500, and 800 with diff +500 clears it.
    const std::vector<ErrorRow> rows = {
        {"unscanned increase", nullptr, [](FlowLogicHarness& h) { weight(h, 300, 300); },
         {"observer error 4", "observer reportSessionState ERROR"},
         {"record 103 Invalid weight difference detected: 300 1=300"},
         [](FlowLogicHarness& h) { weight(h, 2, -298); }, backToSession},
        {"weight matching no scan",
         [](FlowLogicHarness& h) {
             // The scan must be accepted first, so the handler has an article to measure against.
             EXPECT_TRUE(scan(h, "4001"));
             h.handler().unhandled = 1;
             // These values appear in record 100 as 1=4001 2=45.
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
        // A fresh harness per row, so no error or sum carries over from the row before.
        FlowLogicHarness h;
        EXPECT_TRUE(h.controller->startSessionRequest("R1"));
        h.sync();
        if (row.setup)
        {
            row.setup(h);
            h.sync();
        }
        // Drains what start and setup produced, so only the trigger's output is compared.
        h.transcript.take();
        takeRecords();
        row.trigger(h);
        h.sync();
        EXPECT_EQ(row.reports, observerLines(h)) << row.name;
        EXPECT_EQ(row.records, takeRecords()) << row.name;
        // With argument true the controller answers OPEN even though observers were told ERROR;
        // ResumeEndsEachErrorOfTheSession shows argument false gives ERROR in the same case.
        EXPECT_EQ(SessionStateType::OPEN, h.controller->getSessionState(true)) << row.name;
        // Refused inside the error: one explanation each.
        EXPECT_FALSE(scan(h, "4002")) << row.name;
        EXPECT_EQ(Lines{kInvalidInError}, takeRecords()) << row.name;
        EXPECT_FALSE(h.controller->paySessionRequest()) << row.name;
        EXPECT_EQ(Lines{kInvalidInError}, takeRecords()) << row.name;
        // Drained again so clearReports holds only what the clearing event produced.
        h.transcript.take();
        row.clear(h);
        h.sync();
        EXPECT_EQ(row.clearReports, observerLines(h)) << row.name;
        EXPECT_EQ(SessionStateType::OPEN, h.controller->getSessionState(false)) << row.name;
        EXPECT_EQ(Lines{}, takeRecords()) << row.name;
    }
}

// abuse is the number in the "observer abuse N" report, purges says whether a resume reports the
// pending 4001 as timed out, and stored is the state a resume must return to.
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
    // The jam, ufo and ucl rows purge and return to OPEN. Increase in pay returns to PAY, and twc
    // returns to OPEN; neither of these two purges. Only twc has ownRefusal false.
    const std::vector<AbuseRow> rows = {
        {"jam", [](FlowLogicHarness& h) { h.front().notifyTunnelHandlerEvent(QuobelTunnelHandler::TUNNEL_EVENT_JAM); },
         3, true, SessionStateType::OPEN, true},
        {"ufo", [](FlowLogicHarness& h) { h.front().notifyTunnelHandlerEvent(QuobelTunnelHandler::TUNNEL_EVENT_UFO); },
         1, true, SessionStateType::OPEN, true},
        {"ucl", [](FlowLogicHarness& h) { h.flow->getLightCurtainObserverInterface()->notifyObjectEnter(1); }, 2, true,
         SessionStateType::OPEN, true},
        {"inc in pay",
         [](FlowLogicHarness& h) {
             // Pay is entered and its PAY report drained first, so the expected lines start with
             // the abuse.
             EXPECT_TRUE(h.controller->paySessionRequest());
             h.sync();
             h.transcript.take();
             weight(h, 400, 400);
         },
         5, false, SessionStateType::PAY, true},
        {"twc outside pay",
         [](FlowLogicHarness& h) {
             // The verdict makes the handler report the 400 increase as a twc abuse, giving abuse
             // 13.
             h.handler().verdict = SecurityReport::AbuseTwc;
             weight(h, 400, 400);
         },
         13, false, SessionStateType::OPEN, false},
    };
    for (const AbuseRow& row : rows)
    {
        HarnessOptions options;
        // Set for every row; the twc row needs ABUSE_TWC_OUTSIDE_PAY to raise an abuse outside
        // pay.
        options.ini = "[FLOW]\nABUSE_TWC_OUTSIDE_PAY=1\n";
        FlowLogicHarness h(options);
        EXPECT_TRUE(h.controller->startSessionRequest("R1"));
        h.sync();
        // Gives the purging rows an article to report as articleNotHandledTimeout on resume.
        h.handler().toPurge = {"4001"};
        h.transcript.take();
        takeRecords();
        row.trigger(h);
        h.sync();
        Lines expected = {"observer abuse " + std::to_string(row.abuse), "observer reportSessionState ABUSE"};
        EXPECT_EQ(expected, observerLines(h)) << row.name;
        // The abuse's own records are drained without a check; only the refusals below are
        // counted.
        takeRecords();
        // Back to NoReport for the rest of the row, so the twc verdict does not carry over.
        h.handler().verdict = SecurityReport::NoReport;
        EXPECT_FALSE(h.controller->startSessionRequest("R2")) << row.name;
        EXPECT_EQ(Lines{"record 201 Nak due to invalid state 1=SCO 2=ABUSE"}, takeRecords()) << row.name;
        // The log line must appear exactly for rows whose abuse state refuses the start itself; a
        // row with false must not log it.
        EXPECT_EQ(row.ownRefusal, h.log().find("Abuse transition (StartSessionEvent) set result and stay") !=
                                      std::string::npos)
            << row.name;
        // Every refusal in the abuse is explained once.
        EXPECT_FALSE(scan(h, "4002")) << row.name;
        EXPECT_EQ(Lines{"record 201 Nak due to invalid state 1=SCO 2=ABUSE"}, takeRecords()) << row.name;
        EXPECT_FALSE(h.controller->paySessionRequest()) << row.name;
        EXPECT_EQ(Lines{"record 201 Nak due to invalid state 1=SCO 2=ABUSE"}, takeRecords()) << row.name;
        EXPECT_FALSE(h.controller->nonBarcoded()) << row.name;
        EXPECT_EQ(Lines{"record 201 Nak due to invalid state 1=SCO 2=ABUSE"}, takeRecords()) << row.name;
        // Weights and light-curtain events change nothing while it lasts.
        weight(h, 0, 0);
        h.flow->getLightCurtainObserverInterface()->notifyObjectEnter(1);
        h.sync();
        EXPECT_EQ(Lines{}, observerLines(h)) << row.name;
        // The first reported line decides purges and the last decides the stored state; ASSERT
        // stops the row if nothing is reported.
        h.controller->resume();
        h.sync();
        const Lines seen = observerLines(h);
        ASSERT_FALSE(seen.empty()) << row.name;
        EXPECT_EQ(row.purges, seen.front() == "observer articleNotHandledTimeout 4001") << row.name;
        EXPECT_EQ(std::string("observer reportSessionState ") + stateText(row.stored), seen.back()) << row.name;
        EXPECT_EQ(row.stored, h.controller->getSessionState(false)) << row.name;
        // Drains records of the resume so they cannot leak into later output; the next row uses a
        // new harness anyway.
        takeRecords();
    }
}

// Level 5: the first pay entry with a failing total weight check reports PAY,
// then the abuse; its record comes from the handler.
TEST(FlowLogicPurchaseTest, TotalWeightCheckOnPayEntry)
{
    FlowLogicHarness h;
    SecurityLevelParametersType parameters;
    // Both the level and the random-check level are 5, so the first pay entry runs the total
    // weight check.
    parameters.level = 5;
    parameters.randomCheckLevel = 5;
    EXPECT_TRUE(h.controller->setWeightSecurityLevel(parameters, false));
    EXPECT_TRUE(h.controller->startSessionRequest("R1"));
    h.sync();
    // The handler fails the check, which turns the pay entry into abuse 13.
    h.handler().totalWeightCheckPasses = false;
    h.transcript.take();
    EXPECT_TRUE(h.controller->paySessionRequest());
    h.sync();
    Lines seen;
    for (const std::string& line : h.transcript.take())
    {
        // Keeps the handler's check line among the observer lines, so its place between PAY and
        // the abuse is checked.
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
    // With 2 the held weight must be judged on tick 3, that is timeout plus 1.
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
        // Each tick advances the harness by 1000 and stops at the first tick showing error 4; the
        // loop runs at most timeout plus 2 ticks, so if the error never comes judgedAt stays 0 and
        // the check fails.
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
        // The weight is put down before the scan, then the scan releases it at once:
        // articleHandled carries 300, the held weight, with no record.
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

// request runs on the controller alone; reports are the observer lines expected right after it.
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
    // The table walks one harness through all the steps in order, with no session started.
    // Accepted moves go load, back to CLOSED, unload, PAYFAIL, then LOAD and UNLOAD from PAYFAIL,
    // PAY from PAYFAIL, and PAYFAIL back to CLOSED. Refused requests must report nothing.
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
        // Records are drained without a check so they do not pile up across steps.
        takeRecords();
    }
}

// With error AWAY or error INC in pay, the error raised in load, unload or
// pay-fail returns to that same state once the weight is back or on resume.
TEST(FlowLogicPurchaseTest, WeightErrorsReturnToLoadUnloadAndPayFail)
{
    struct Case
    {
        SessionStateType state;
        std::function<void(FlowLogicControlInterface&)> enter;
    };
    // PAYFAIL is reached by a load followed by a pay fail, since the table above shows pay fail is
    // accepted from LOAD.
    const std::vector<Case> cases = {
        {SessionStateType::LOAD, [](FlowLogicControlInterface& c) { EXPECT_TRUE(c.loadSessionRequest()); }},
        {SessionStateType::UNLOAD, [](FlowLogicControlInterface& c) { EXPECT_TRUE(c.unloadSessionRequest()); }},
        {SessionStateType::PAYFAIL,
         [](FlowLogicControlInterface& c) {
             EXPECT_TRUE(c.loadSessionRequest());
             EXPECT_TRUE(c.payFailRequest());
         }},
    };
    struct Kind
    {
        const char* ini;
        int weight, diff;
        const char* error;
        const char* record;
        int back, backDiff;
    };
    // With the sum at 1000, AWAY puts down 900 (diff -100), giving error 3 and record 102, and
    // comes back to 1002 (diff +102). INC puts down 1100 (diff +100), giving error 4 and record
    // 103, and comes back to 1001 (diff -99).
    const std::vector<Kind> kinds = {
        {"[FLOW]\nERROR_AWAY_IN_PAY=1\n", 900, -100, "observer error 3",
         "record 102 Invalid weight difference detected: -100 1=-100", 1002, 102},
        {"[FLOW]\nERROR_INC_ON_WEIGHT_INCREASE_IN_PAY=1\n", 1100, 100, "observer error 4",
         "record 103 Invalid weight difference detected: 100 1=100", 1001, -99},
    };
    for (const Kind& k : kinds)
    {
        for (const Case& c : cases)
        {
            // Each state and kind runs once returning by weight and once by resume.
            for (bool resume : {false, true})
            {
                HarnessOptions options;
                options.ini = k.ini;
                FlowLogicHarness h(options);
                c.enter(*h.controller);
                h.sync();
                // The sum is set after the state is entered, so entering the state cannot change
                // it.
                h.onScheduler([](Machine& m) { m.setArticlesSum(1000); });
                h.transcript.take();
                weight(h, k.weight, k.diff);
                h.sync();
                EXPECT_EQ((Lines{k.error, "observer reportSessionState ERROR"}), observerLines(h))
                    << k.error << " " << stateText(c.state);
                EXPECT_EQ(Lines{k.record}, takeRecords());
                if (resume)
                {
                    h.controller->resume();
                }
                else
                {
                    weight(h, k.back, k.backDiff);
                }
                h.sync();
                const Lines back = {"observer autoResume",
                                    std::string("observer reportSessionState ") + stateText(c.state)};
                // Returning by weight reports autoResume before the state; resume reports only the
                // state.
                EXPECT_EQ(resume ? Lines{back[1]} : back, observerLines(h))
                    << k.error << " " << stateText(c.state) << resume;
                EXPECT_EQ(c.state, h.controller->getSessionState(false));
                EXPECT_EQ(Lines{}, takeRecords());
            }
        }
    }
}

// A resume ends each error of an open session: back in the open session, no
// record, no error left.
TEST(FlowLogicPurchaseTest, ResumeEndsEachErrorOfTheSession)
{
    struct Row
    {
        const char* name;
        std::function<void(FlowLogicHarness&)> trigger;
        const char* error;
    };
    // The five rows raise errors 1 to 5 in turn; the away row sets the sum to 800 so a 300 weight
    // with diff -500 takes goods away.
    const std::vector<Row> rows = {
        {"scan",
         [](FlowLogicHarness& h) {
             EXPECT_TRUE(scan(h, "4001"));
             h.handler().unhandled = 1;
             weight(h, 500, 500);
         },
         "observer error 1"},
        {"touch", [](FlowLogicHarness& h) { h.flow->getStableWeightObserverInterface()->notifyUnstable(); },
         "observer error 2"},
        {"away",
         [](FlowLogicHarness& h) {
             h.onScheduler([](Machine& m) { m.setArticlesSum(800); });
             weight(h, 300, -500);
         },
         "observer error 3"},
        {"inc", [](FlowLogicHarness& h) { weight(h, 300, 300); }, "observer error 4"},
        {"overload", [](FlowLogicHarness& h) { h.flow->getStableWeightObserverInterface()->notifyInvalid(true); },
         "observer error 5"},
    };
    for (const Row& row : rows)
    {
        FlowLogicHarness h;
        EXPECT_TRUE(h.controller->startSessionRequest("R1"));
        h.sync();
        h.transcript.take();
        row.trigger(h);
        h.sync();
        const Lines raised = observerLines(h);
        ASSERT_FALSE(raised.empty()) << row.name;
        EXPECT_EQ(row.error, raised.front()) << row.name;
        EXPECT_EQ(SessionStateType::ERROR, h.controller->getSessionState(false)) << row.name;
        takeRecords();
        // Clears the count set by the scan row; an unhandled article makes a pay request refused,
        // as in PurchaseAtFullValidation.
        h.handler().unhandled = 0;
        h.controller->resume();
        h.sync();
        const Lines seen = observerLines(h);
        ASSERT_FALSE(seen.empty()) << row.name;
        EXPECT_EQ("observer reportSessionState OPEN", seen.back()) << row.name;
        EXPECT_EQ(SessionStateType::OPEN, h.controller->getSessionState(false)) << row.name;
        EXPECT_EQ(Lines{}, takeRecords()) << row.name;
        // The open session takes requests again.
        EXPECT_TRUE(h.controller->paySessionRequest()) << row.name;
    }
}

// Remote weight acceptance: the error SCAN entry asks for the verification
// with the weight beside the sum and the first learnt weight; an acceptance
// of another barcode is refused with one record, the last scanned one resumes
// and the weight is judged again.
TEST(FlowLogicPurchaseTest, RemoteWeightAcceptance)
{
    HarnessOptions options;
    options.ini = "[FLOW]\nREMOTE_ACCEPT_WEIGHT=1\n";
    FlowLogicHarness h(options);
    // The stored weight 300 for 4001 is the third value of the verification report.
    h.weightDatabase.store("4001", {WeightDeviationType{300, 5}});
    EXPECT_TRUE(h.controller->startSessionRequest("R1"));
    h.sync();
    h.onScheduler([](Machine& m) { m.setArticlesSum(1000); });
    EXPECT_TRUE(scan(h, "4001"));
    h.handler().unhandled = 1;
    h.transcript.take();
    takeRecords();
    // With the sum at 1000, 1250 is a 250 difference; the report carries 4001, 250 and 300.
    weight(h, 1250, 250);
    h.sync();
    EXPECT_EQ((Lines{"observer error 1", "observer reportSessionState ERROR",
                     "observer attendantWeightVerification 4001 250 300"}),
              observerLines(h));
    takeRecords();

    // A barcode other than the last scanned one is refused with record 203 and leaves the ERROR
    // state as it was.
    EXPECT_FALSE(h.controller->attendantWeightAccepted("4002"));
    EXPECT_EQ(Lines{"record 203 Nak due to that accepted barcode: 4002, doesn't match last scanned article: 4001"},
              takeRecords());
    EXPECT_EQ(SessionStateType::ERROR, h.controller->getSessionState(false));

    h.handler().toHandle = {article("4001")};
    h.handler().unhandled = 0;
    // With the last scanned barcode the error resumes; articleHandled reports -1 as its weight.
    EXPECT_TRUE(h.controller->attendantWeightAccepted("4001"));
    h.sync();
    EXPECT_EQ((Lines{"observer autoResume", "observer reportSessionState OPEN", "observer articleHandled 4001 -1"}),
              observerLines(h));
    EXPECT_EQ(Lines{}, takeRecords());
    EXPECT_EQ(SessionStateType::OPEN, h.controller->getSessionState(false));
}

// A resume can leave a negative articles sum; a weight of the same size on
// the other side is an error that stays, not a weight passed back and forth.
TEST(FlowLogicPurchaseTest, NegativeSumKeepsTheIncreaseError)
{
    FlowLogicHarness h;
    EXPECT_TRUE(h.controller->startSessionRequest("R1"));
    h.sync();
    // A sum of -50, as left by a resume.
    h.onScheduler([](Machine& m) { m.setArticlesSum(-50); });
    h.transcript.take();
    takeRecords();
    // A weight of 50 with diff 100 is an increase error with record 103, even though 50 is the
    // sum's size on the other side.
    weight(h, 50, 100);
    h.sync();
    EXPECT_EQ((Lines{"observer error 4", "observer reportSessionState ERROR"}), observerLines(h));
    EXPECT_EQ(Lines{"record 103 Invalid weight difference detected: 100 1=100"}, takeRecords());
    // A weight of -48 with diff -98 brings the state back to OPEN.
    weight(h, -48, -98);
    h.sync();
    EXPECT_EQ(SessionStateType::OPEN, h.controller->getSessionState(false));
    takeRecords();
}

// Every way from pay to CLOSED ends the purchase as the end-session request
// does: the next customer starts without low-weight mode, pay countdown, bag
// allowance or the last handler's sum, and no countdown of the old sale acts
// in the closed station afterwards.
TEST(FlowLogicPurchaseTest, EveryWayFromPayToClosedEndsThePurchase)
{
    typedef std::function<bool(FlowLogicControlInterface&)> Request;
    const Request end = [](FlowLogicControlInterface& c) { return c.endSessionRequest(); };
    const Request payFail = [](FlowLogicControlInterface& c) { return c.payFailRequest(); };
    const Request toClosed = [](FlowLogicControlInterface& c) { return c.resumePayFailToClosedSessionRequest(); };
    const Request load = [](FlowLogicControlInterface& c) { return c.loadSessionRequest(); };
    const Request loadEnd = [](FlowLogicControlInterface& c) { return c.abortLoadSessionRequest(); };
    const Request unload = [](FlowLogicControlInterface& c) { return c.unloadSessionRequest(); };
    const Request unloadEnd = [](FlowLogicControlInterface& c) { return c.abortUnloadSessionRequest(); };
    const Request cashier = [](FlowLogicControlInterface& c) { return c.cashierEnterRequest(); };
    struct Way
    {
        const char* name;
        std::vector<Request> requests;
    };
    // Each way runs in its own harness from the same pay state; every request must be accepted and
    // the last one must reach CLOSED.
    const std::vector<Way> ways = {
        {"end session", {end}},
        {"pay fail, resume to closed", {payFail, toClosed}},
        {"pay fail, load, load end", {payFail, load, loadEnd}},
        {"pay fail, unload, unload end", {payFail, unload, unloadEnd}},
        {"cashier takeover, end session", {cashier, end}},
        {"cashier takeover, pay fail, resume to closed", {cashier, payFail, toClosed}},
        {"cashier takeover, pay fail, load, load end", {cashier, payFail, load, loadEnd}},
        {"cashier takeover, pay fail, unload, unload end", {cashier, payFail, unload, unloadEnd}},
    };
    for (const Way& way : ways)
    {
        FlowLogicHarness h;
        EXPECT_TRUE(h.controller->startSessionRequest("R1"));
        EXPECT_TRUE(h.controller->paySessionRequest());
        h.sync();
        // A sale in pay with low-weight mode on and its countdown running.
        h.onScheduler([](Machine& m) {
            m.setLowWeightMode(true);
            m.setLowWeightMaxWeight(50);
            m.setLowWeightTimeoutInPay(5);
            m.setErrorIncBagIsUsed(true);
            m.setArticlesSum(30);
        });
        // A weight equal to the sum of 30, so the setup itself raises no error.
        weight(h, 30, 30);
        h.sync();
        for (const Request& request : way.requests)
        {
            EXPECT_TRUE(request(*h.controller)) << way.name;
            h.sync();
        }
        EXPECT_EQ(SessionStateType::CLOSED, h.controller->getSessionState(true)) << way.name;
        // After CLOSED, every field set above must be back at false or 0.
        h.onScheduler([&way](Machine& m) {
            EXPECT_FALSE(m.getLowWeightMode()) << way.name;
            EXPECT_EQ(0, m.getLowWeightMaxWeight()) << way.name;
            EXPECT_EQ(0, m.getLowWeightTimeoutInPay()) << way.name;
            EXPECT_FALSE(m.getErrorIncBagIsUsed()) << way.name;
            EXPECT_EQ(0, m.getArticlesSum()) << way.name;
        });
        h.transcript.take();
        takeRecords();
        // Six ticks, one more than the countdown of 5, so a countdown left running would have
        // fired.
        for (int tick = 0; tick < 6; ++tick)
        {
            h.advance(1000);
        }
        EXPECT_EQ(Lines{}, h.transcript.take("observer error")) << way.name;
        EXPECT_EQ(Lines{}, takeRecords()) << way.name;
    }
}

// With a stable range below the handler's margin, error AWAY in pay leaves
// by the window the flow state entered it by: a weight still below it stays
// in the error instead of resuming into a second AWAY.
TEST(FlowLogicPurchaseTest, AwayInPayLeavesByTheWindowItEnteredBy)
{
    HarnessOptions options;
    // A stable range of 2 grams sits below the margin the flow state uses for pay weights.
    options.ini = "[WEIGHT]\nSTABLE_RANGE_GRAM=2\n[FLOW]\nERROR_AWAY_IN_PAY=1\n";
    FlowLogicHarness h(options);
    EXPECT_TRUE(h.controller->startSessionRequest("R1"));
    EXPECT_TRUE(h.controller->paySessionRequest());
    h.sync();
    h.onScheduler([](Machine& m) { m.setArticlesSum(1000); });
    h.transcript.take();
    takeRecords();
    // Sum 1000, weight 997 (diff -3) raises error 3 with record 102 for -3.
    weight(h, 997, -3);
    h.sync();
    EXPECT_EQ((Lines{"observer error 3", "observer reportSessionState ERROR"}), observerLines(h));
    EXPECT_EQ(Lines{"record 102 Invalid weight difference detected: -3 1=-3"}, takeRecords());
    // 996 is still below the window the error was entered by, so it stays in ERROR with nothing
    // reported.
    weight(h, 996, -1);
    h.sync();
    EXPECT_EQ(Lines{}, observerLines(h));
    EXPECT_EQ(Lines{}, takeRecords());
    // 999 (diff +3) is inside the window, so the flow resumes to PAY.
    weight(h, 999, 3);
    h.sync();
    EXPECT_EQ((Lines{"observer autoResume", "observer reportSessionState PAY"}), observerLines(h));
    EXPECT_EQ(Lines{}, takeRecords());
}

// A pay countdown of 0 or less is off: the pay phase keeps its sum and the
// last weight is not judged again every second.
TEST(FlowLogicPurchaseTest, PayCountdownAtOrBelowZeroIsOff)
{
    // Zero and a negative value must behave the same.
    for (const char* seconds : {"0", "-3"})
    {
        HarnessOptions options;
        options.ini = std::string("[FLOW]\nLOW_WEIGHT_MODE_IN_PAY_TIMEOUT_SECONDS=") + seconds + "\n";
        FlowLogicHarness h(options);
        EXPECT_TRUE(h.controller->startSessionRequest("R1"));
        h.sync();
        h.onScheduler([](Machine& m) {
            m.setLowWeightMode(true);
            m.setLowWeightMaxWeight(50);
        });
        EXPECT_TRUE(h.controller->paySessionRequest());
        h.sync();
        // The value -1 shows whether the scheduler lambda ran; 0 after pay entry means no
        // countdown was set.
        int countdown = -1;
        h.onScheduler([&countdown](Machine& m) {
            countdown = m.getLowWeightTimeoutInPay();
            m.setArticlesSum(30);
        });
        EXPECT_EQ(0, countdown) << seconds;
        h.transcript.take();
        // Three ticks pass; a running countdown would change the sum or log the disabling.
        for (int tick = 0; tick < 3; ++tick)
        {
            h.advance(1000);
        }
        int sum = -1;
        h.onScheduler([&sum](Machine& m) { sum = m.getArticlesSum(); });
        EXPECT_EQ(30, sum) << seconds;
        // The log must not contain the disabling message, so no countdown acted.
        EXPECT_EQ(std::string::npos, h.log().find("Disable LowWeight Mode")) << seconds;
    }
}

// Low-weight mode left on in pay with no countdown: the flow state judges pay
// weights by the sum, and error INC leaves by that same window: a further
// weight in the error keeps it instead of resuming into one more error INC.
TEST(FlowLogicPurchaseTest, IncreaseInPayWithoutCountdownLeavesByTheSumWindow)
{
    HarnessOptions options;
    options.ini = "[FLOW]\nERROR_INC_ON_WEIGHT_INCREASE_IN_PAY=1\n";
    FlowLogicHarness h(options);
    EXPECT_TRUE(h.controller->startSessionRequest("R1"));
    h.sync();
    // Low-weight mode with a maximum of 500 and a start weight of 1000, set before pay so pay
    // keeps it with no countdown.
    h.onScheduler([](Machine& m) {
        m.setLowWeightMode(true);
        m.setLowWeightMaxWeight(500);
        m.setLowWeightModeStartWeight(1000);
    });
    EXPECT_TRUE(h.controller->paySessionRequest());
    h.sync();
    h.onScheduler([](Machine& m) { m.setArticlesSum(1000); });
    h.transcript.take();
    takeRecords();

    // Sum 1000, weight 1300 (diff +300) raises error 4 with record 103.
    weight(h, 1300, 300);
    h.sync();
    EXPECT_EQ((Lines{"observer error 4", "observer reportSessionState ERROR"}), observerLines(h));
    EXPECT_EQ(Lines{"record 103 Invalid weight difference detected: 300 1=300"}, takeRecords());
    // Within the low-weight maximum, still above the sum's threshold.
    weight(h, 1310, 10);
    h.sync();
    EXPECT_EQ(Lines{}, observerLines(h));
    EXPECT_EQ(Lines{}, takeRecords());
    // 1003 (diff -307) lies inside the sum's window, so the flow resumes to PAY.
    weight(h, 1003, -307);
    h.sync();
    EXPECT_EQ((Lines{"observer autoResume", "observer reportSessionState PAY"}), observerLines(h));
    EXPECT_EQ(Lines{}, takeRecords());
}

// An end of the purchase that fails part way runs whole when the end is asked
// again: the level of the next session is still chosen.
TEST(FlowLogicPurchaseTest, EndRetriedAfterAFailureEndsThePurchaseWhole)
{
    FlowLogicHarness h;
    SecurityLevelParametersType parameters;
    // A 100 percent random check at level 5 means the end of the session chooses level 5 for the
    // next one.
    parameters.randomCheckPercentage = 100;
    parameters.randomCheckLevel = 5;
    EXPECT_TRUE(h.controller->setWeightSecurityLevel(parameters, false));
    EXPECT_TRUE(h.controller->startSessionRequest("R1"));
    EXPECT_TRUE(h.controller->paySessionRequest());
    h.sync();
    // The factory throws on create, so the end fails part way and logs a handler failure.
    h.factory().throwOnCreate = true;
    EXPECT_FALSE(h.controller->endSessionRequest());
    h.sync();
    EXPECT_NE(std::string::npos, h.log().find("handler failure"));
    // After the failed end the level is still 6, not the 5 chosen for the next session.
    EXPECT_EQ(6, h.handler().getSecurityLevel());

    // The retried end runs whole, reaches CLOSED and sets the level to 5.
    EXPECT_TRUE(h.controller->endSessionRequest());
    h.sync();
    EXPECT_EQ(SessionStateType::CLOSED, h.controller->getSessionState(true));
    EXPECT_EQ(5, h.handler().getSecurityLevel());
    // Default parameters are set again after the checks; the call must be accepted.
    EXPECT_TRUE(h.controller->setWeightSecurityLevel(SecurityLevelParametersType(), false));
}

} // namespace
} // namespace test
} // namespace sco
} // namespace zarn
