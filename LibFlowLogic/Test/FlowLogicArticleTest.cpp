/*
 * Checks what observers and statistics hear when articles are handled, how cashier entry purges
 * waiting articles and ends the low-weight and non-barcoded modes, and how leaving cashier mode
 * routes back to the stored session state. Each test builds a FlowLogicHarness and drives the
 * machine either on the harness scheduler or through the controller. It then syncs and inspects
 * the transcript lines and the log text. Table-driven tests build a fresh harness for every case,
 * so no machine state carries from one case to the next.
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

// Builds an ArticleInfo with only barcode and count set; every other field keeps its default.
SecurityLevelHandlerBase::ArticleInfo article(const std::string& barcode, unsigned count = 1)
{
    SecurityLevelHandlerBase::ArticleInfo a;
    a.barcode = barcode;
    a.count = count;
    return a;
}

// What the observers and the statistics hear of handled articles.
TEST(FlowLogicArticleTest, HandledArticlesAreReported)
{
    struct Case
    {
        const char* name;
        std::list<SecurityLevelHandlerBase::ArticleInfo> handled;
        int unhandledBefore;
        std::function<void(Machine&)> call;
        Lines expected;
    };
    const std::vector<Case> cases = {
        {"one unhandled: its weight", {article("A", 2)}, 1, [](Machine& m) { m.articlesHandled(300, 300); },
         {"observer articleHandled A 300", "statistics articleHandled A 300"}},
        {"two unhandled: -1 even for one handled", {article("A")}, 2, [](Machine& m) { m.articlesHandled(300, 300); },
         {"observer articleHandled A -1", "statistics articleHandled A -1"}},
        {"nothing handled: nothing said", {}, 1, [](Machine& m) { m.articlesHandled(300, 300); }, {}},
        {"simple: the weight given", {}, 0, [](Machine& m) { m.articleHandledSimple("B", 3, false, 0, 7); },
         {"observer articleHandled B 7", "statistics articleHandled B 7"}},
    };
    for (const Case& c : cases)
    {
        FlowLogicHarness h;
        // The stub handler's list of handled articles and its earlier unhandled count decide what
        // articlesHandled reports; with two unhandled before, the weight becomes -1 even when one
        // article is handled.
        h.handler().toHandle = c.handled;
        h.handler().unhandled = c.unhandledBefore;
        // Drains what construction wrote, so only lines caused by the call are filtered.
        h.transcript.take();
        h.onScheduler(c.call);
        Lines seen;
        for (const std::string& line : h.transcript.take())
        {
            // Keeps observer and statistics lines but drops lines that start with "handler", whose
            // own echo of the call also contains "articleHandled ".
            if (line.find("articleHandled ") != std::string::npos && line.find("handler") != 0)
            {
                seen.push_back(line);
            }
        }
        EXPECT_EQ(c.expected, seen) << c.name;
    }
    // A separate harness checks the log wording: barcode C with count 2 appears as "C 2 pcs.".
    FlowLogicHarness h;
    h.onScheduler([](Machine& m) { m.articleHandledSimple("C", 2, false, 0, -1); });
    EXPECT_NE(std::string::npos, h.log().find("Article Handled: C 2 pcs."));
}

// Cashier entry purges every article: each observer hears every barcode in
// order before the next observer; low-weight and non-barcoded mode end.
TEST(FlowLogicArticleTest, CashierEntryPurgesAndEndsTheSpecialModes)
{
    HarnessOptions options;
    // A second observer shows the ordering: every barcode goes to the first observer before any
    // reaches the second.
    options.secondObserver = true;
    FlowLogicHarness h(options);
    h.handler().toPurge = {"A", "B"};
    // The special modes are switched on inside the machine's scheduler so they are in effect
    // before the cashier arrives.
    h.onScheduler([](Machine& m) {
        m.setLowWeightMode(true);
        m.setLowWeightMaxWeight(50);
        m.setLowWeightBeltTimer(4000);
        m.setNonBarcodedActive(true);
    });
    h.transcript.take();
    EXPECT_TRUE(h.controller->cashierEnterRequest());
    h.sync();
    Lines purged;
    for (const std::string& line : h.transcript.take())
    {
        if (line.find("articleNotHandledTimeout") != std::string::npos)
        {
            purged.push_back(line);
        }
    }
    EXPECT_EQ((Lines{"observer articleNotHandledTimeout A", "observer articleNotHandledTimeout B",
                     "observer2 articleNotHandledTimeout A", "observer2 articleNotHandledTimeout B"}),
              purged);
    // The log text is matched verbatim, spelling included, together with the purged count of 2.
    EXPECT_NE(std::string::npos, h.log().find("All articles purged. Send articleNotHandledTimeou. num=2"));
    EXPECT_NE(std::string::npos, h.log().find("Deactivating NonBarcoded...."));
    EXPECT_EQ(ModeType::CASHIER, h.controller->getMode());
    // Getters run on the scheduler so they read the machine's state after the purge has been
    // processed.
    h.onScheduler([](Machine& m) {
        EXPECT_FALSE(m.getLowWeightMode());
        EXPECT_EQ(0, m.getLowWeightMaxWeight());
        EXPECT_FALSE(m.getNonBarcodedActive());
    });
    // The idle cashier state's occupied report refreshes the tower once.
    h.advance(1000);
    // Exactly one timer remains armed after the advance, and the message names it the tick, so
    // nothing set up earlier is still pending.
    EXPECT_EQ(1, h.clock().armedTimers()) << "only the tick";
}

// Entering the flow again routes by the stored session state.
TEST(FlowLogicArticleTest, RouterReturnsToTheStoredSessionState)
{
    // stored is reported before cashier mode, entered is the log line expected after routing, and
    // weightPosted says whether the last stable weight is posted again; only OPEN expects it.
    struct Case
    {
        SessionStateType stored;
        const char* entered;
        bool weightPosted;
    };
    const std::vector<Case> cases = {
        {SessionStateType::CLOSED, "Enter Idle state", false},
        {SessionStateType::OPEN, "Enter Ready state", true},
        {SessionStateType::PAY, "Enter Pay state", false},
        {SessionStateType::LOAD, "Enter Load state", false},
        {SessionStateType::UNLOAD, "Enter Unload state", false},
        {SessionStateType::PAYFAIL, "Enter Pay fail state", false},
    };
    for (const Case& c : cases)
    {
        HarnessOptions options;
        options.systemType = "QB";
        FlowLogicHarness h(options);
        // A session is started first so the reported state belongs to a running session that
        // cashier mode interrupts.
        h.controller->startSessionRequest("R3");
        h.onScheduler([&c](Machine& m) { m.reportSessionState(c.stored); });
        h.transcript.take();
        // Snapshot of the log length, so only lines written by cashier enter and end are searched.
        const std::string before = h.log();
        EXPECT_TRUE(h.controller->cashierEnterRequest());
        EXPECT_TRUE(h.controller->cashierEndRequest());
        h.sync();
        const std::string after = h.log().substr(before.size());
        const Lines log = ScopedLogDirectory::splitLines(after);
        // Later searches start from the router's index, so a matching line written before routing
        // cannot satisfy them.
        const int router = ScopedLogDirectory::find(log, "Enter Router Normal state");
        ASSERT_GE(router, 0) << stateText(c.stored);
        EXPECT_GE(ScopedLogDirectory::find(log, c.entered, router), 0) << stateText(c.stored);
        EXPECT_EQ(c.weightPosted, ScopedLogDirectory::find(log, "Post Last stable weight event", router) >= 0)
            << stateText(c.stored);
        EXPECT_EQ(c.stored, h.controller->getSessionState(true));
        // The interrupted session is not started or ended a second time.
        EXPECT_EQ(Lines{}, h.transcript.take("exit startSession"));
        EXPECT_EQ(Lines{}, h.transcript.take("exit endSession"));
    }
}

} // namespace
} // namespace test
} // namespace sco
} // namespace zarn
