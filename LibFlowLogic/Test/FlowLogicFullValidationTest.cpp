#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LibFlowLogic/Test/FlowLogicHarness.h"

namespace zarn {
namespace sco {
namespace test {
namespace {

typedef std::vector<std::string> Lines;

// The purchase with the station's own security handlers and a weight database
// that knows the article.

Lines reports(FlowLogicHarness& h)
{
    return h.transcript.take("observer ");
}

bool scan(FlowLogicHarness& h, const std::string& barcode, WeightRangeMinMax range = {240, 260})
{
    return h.controller->validArticle(barcode, false, false, 0, "milk", StaticWeightToleranceType::NONE, false, false,
                                      1, false, false, 0, false, {range});
}

// An article the POS sends with accept set, or a low-weight one.
bool scanFlagged(FlowLogicHarness& h, const std::string& barcode, WeightRangeMinMax range, bool lowWeight,
                 bool accept)
{
    return h.controller->validArticle(barcode, false, false, 0, "milk", StaticWeightToleranceType::NONE, false, false,
                                      1, lowWeight, accept, 0, false, {range});
}

void weigh(FlowLogicHarness& h, int weight, int diff)
{
    h.flow->getStableWeightObserverInterface()->notifyStable(weight, diff, {}, {});
}

// The station's own handlers, with the settings given.
HarnessOptions realHandlers(const std::string& ini = std::string())
{
    HarnessOptions options;
    options.realHandlers = true;
    options.ini = ini;
    return options;
}

// An open session with article A handled at 500 g.
void openWithA(FlowLogicHarness& h)
{
    EXPECT_TRUE(h.controller->startSessionRequest("R1"));
    EXPECT_TRUE(scan(h, "A", {480, 520}));
    weigh(h, 500, 500);
}

TEST(FlowLogicFullValidationTest, ZelkanPurchaseWithTheRealHandler)
{
    HarnessOptions options;
    options.realHandlers = true;
    FlowLogicHarness h(options);
    h.weightDatabase.store("4001", {WeightDeviationType{250, 5}});
    h.transcript.take();
    takeRecords();

    EXPECT_TRUE(h.controller->startSessionRequest("R1"));
    h.sync();
    EXPECT_EQ((Lines{"observer reportSessionState OPEN", "observer reportSessionState OPEN"}), reports(h));
    EXPECT_TRUE(scan(h, "4001"));
    h.sync();
    EXPECT_EQ(Lines{}, reports(h));
    EXPECT_EQ(Lines{}, takeRecords());

    EXPECT_FALSE(h.controller->paySessionRequest());
    EXPECT_EQ(Lines{"record 205 Nak due to pending articles left to handle"}, takeRecords());

    h.flow->getStableWeightObserverInterface()->notifyStable(250, 250, {}, {});
    h.sync();
    EXPECT_EQ(Lines{"observer articleHandled 4001 250"}, reports(h));

    EXPECT_TRUE(h.controller->paySessionRequest());
    h.sync();
    EXPECT_EQ(Lines{"observer reportSessionState PAY"}, reports(h));
    EXPECT_TRUE(h.controller->endSessionRequest());
    h.sync();
    EXPECT_EQ((Lines{"observer occupied 1", "observer reportSessionState CLOSED"}), reports(h));
    EXPECT_EQ(Lines{}, takeRecords());
}

// A weight that no combination of the two waiting articles holds is asked
// about by the handling try, the try against the whole sum and error SCAN's
// own check: the combinations are weighed once for it. A weight that fits
// afterwards is weighed as a whole (error SCAN) and as its change (the
// handling try), and the try with the whole weight takes the first answer.
TEST(FlowLogicFullValidationTest, OneStableWeightCostsOneCombinationSearch)
{
    FlowLogicHarness h(realHandlers());
    EXPECT_TRUE(h.controller->startSessionRequest("R1"));
    EXPECT_TRUE(scan(h, "A", {480, 520}));
    EXPECT_TRUE(scan(h, "B", {980, 1020}));
    h.sync();
    h.transcript.take();
    takeRecords();
    const boost::shared_ptr<SecurityLevelHandlerBase> handler = h.front().getArticleInterface();
    ASSERT_TRUE(handler);
    const uint64_t before = handler->combinationSearches();

    weigh(h, 700, 700);
    h.sync();
    EXPECT_EQ((Lines{"observer error 1", "observer reportSessionState ERROR"}), reports(h));
    EXPECT_EQ(before + 1, handler->combinationSearches());

    weigh(h, 1500, 800);
    h.sync();
    EXPECT_EQ((Lines{"observer autoResume", "observer reportSessionState OPEN", "observer articleHandled A -1",
                     "observer articleHandled B -1"}),
              reports(h));
    EXPECT_EQ(before + 3, handler->combinationSearches());
}

// Late validation: the first pay entry with a wrong total reports PAY, then
// the abuse with the handler's record 12; a later pay entry does not check.
TEST(FlowLogicFullValidationTest, TotalWeightCheckAtLateValidation)
{
    HarnessOptions options;
    options.realHandlers = true;
    FlowLogicHarness h(options);
    SecurityLevelParametersType parameters;
    parameters.level = 5;
    parameters.randomCheckLevel = 5;
    EXPECT_TRUE(h.controller->setWeightSecurityLevel(parameters, false));
    EXPECT_TRUE(h.controller->startSessionRequest("R1"));
    EXPECT_TRUE(scan(h, "4001"));
    h.flow->getStableWeightObserverInterface()->notifyStable(900, 900, {}, {});
    h.sync();
    h.transcript.take();
    takeRecords();
    EXPECT_TRUE(h.controller->paySessionRequest());
    h.sync();
    EXPECT_EQ((Lines{"observer reportSessionState PAY", "observer abuse 13", "observer reportSessionState ABUSE"}),
              reports(h));
    const Lines records = takeRecords();
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(0u, records[0].find("record 12 Total weight check failed, deviation from weight range: "));
    h.controller->resume();
    h.sync();
    EXPECT_TRUE(h.controller->abortPaySessionRequest());
    EXPECT_TRUE(h.controller->paySessionRequest());
    h.sync();
    const Lines again = reports(h);
    ASSERT_FALSE(again.empty());
    EXPECT_EQ("observer reportSessionState PAY", again.back());
    EXPECT_EQ(Lines{}, takeRecords());
}

// An away error resumed at 3 g leaves a sum of 3 g, inside the handler's
// margin. The next article's 481 g is 478 g over it, outside 480..520: error
// SCAN judges the same sum Ready subtracts and keeps the error instead of
// handing the weight back to Ready for ever; the pay request behind it is
// answered; 503 g is the article.
TEST(FlowLogicFullValidationTest, ErrorScanJudgesTheSumReadySubtracts)
{
    HarnessOptions options;
    options.realHandlers = true;
    FlowLogicHarness h(options);
    EXPECT_TRUE(h.controller->startSessionRequest("R1"));
    EXPECT_TRUE(scan(h, "A", {480, 520}));
    weigh(h, 500, 500);
    weigh(h, 3, -497);
    h.sync();
    h.controller->resume();
    EXPECT_TRUE(scan(h, "B", {480, 520}));
    h.sync();
    h.transcript.take();
    takeRecords();

    weigh(h, 481, 478);
    answeredWithin([&h] { h.sync(); }, 30000, "the weight 481 g");
    EXPECT_EQ((Lines{"observer error 1", "observer reportSessionState ERROR"}), reports(h));
    EXPECT_EQ(std::string::npos, h.log().find("re-posted in"));
    takeRecords();
    EXPECT_FALSE(h.controller->paySessionRequest());
    EXPECT_EQ(Lines{"record 201 Nak due to invalid state 1=SCO 2=ERROR"}, takeRecords());

    weigh(h, 503, 22);
    h.sync();
    EXPECT_EQ((Lines{"observer autoResume", "observer reportSessionState OPEN", "observer articleHandled B 500"}),
              reports(h));
}

// With post-weight-accept on, an away error resumed at 12 g leaves a sum of
// 12 g; the empty scale then is 12 g under it, a settle post-weight-accept
// takes for the 100 g article. Ready takes it as error AWAY would hand it
// back: no second error, no weight passed back and forth.
TEST(FlowLogicFullValidationTest, SettleBelowTheSumIsNotHandedBackAndForth)
{
    HarnessOptions options;
    options.realHandlers = true;
    options.ini = "[FLOW]\nPOST_WEIGHT_ACCEPT_ENABLED=1\n";
    FlowLogicHarness h(options);
    EXPECT_TRUE(h.controller->startSessionRequest("R1"));
    EXPECT_TRUE(scan(h, "A", {80, 120}));
    h.sync();
    h.transcript.take();
    weigh(h, 100, 100);
    h.sync();
    EXPECT_EQ((Lines{"observer articleHandled A 100"}), reports(h));
    weigh(h, 12, -88);
    h.sync();
    EXPECT_EQ((Lines{"observer error 3", "observer reportSessionState ERROR"}), reports(h));
    h.controller->resume();
    h.sync();
    h.transcript.take();
    takeRecords();

    weigh(h, 0, -12);
    answeredWithin([&h] { h.sync(); }, 30000, "the weight 0 g");
    EXPECT_EQ(Lines{}, reports(h));
    EXPECT_EQ(Lines{}, takeRecords());
    EXPECT_EQ(std::string::npos, h.log().find("re-posted in"));
    EXPECT_EQ(SessionStateType::OPEN, h.controller->getSessionState(false));
}

// After the attendant accepts an error SCAN, the last stable weight handles
// the article whichever way the scale moved last: the article's increase,
// or a small settle down after it.
TEST(FlowLogicFullValidationTest, AcceptedArticleIsHandledWhateverTheLastDifference)
{
    const struct
    {
        const char* name;
        int settle;
    } cases[] = {{"no settle", 0}, {"settle down 2 g", -2}};
    for (const auto& c : cases)
    {
        HarnessOptions options;
        options.realHandlers = true;
        options.ini = "[FLOW]\nREMOTE_ACCEPT_WEIGHT=1\n";
        FlowLogicHarness h(options);
        EXPECT_TRUE(h.controller->startSessionRequest("R1"));
        EXPECT_TRUE(scan(h, "A"));
        weigh(h, 400, 400);
        if (c.settle != 0)
        {
            weigh(h, 400 + c.settle, c.settle);
        }
        h.sync();
        EXPECT_EQ(SessionStateType::ERROR, h.controller->getSessionState(false)) << c.name;
        h.transcript.take();
        takeRecords();

        EXPECT_TRUE(h.controller->attendantWeightAccepted("A")) << c.name;
        h.sync();
        EXPECT_EQ((Lines{"observer autoResume", "observer reportSessionState OPEN",
                         "observer articleHandled A " + std::to_string(400 + c.settle)}),
                  reports(h))
            << c.name;
        EXPECT_EQ(Lines{}, takeRecords()) << c.name;
        EXPECT_EQ(SessionStateType::OPEN, h.controller->getSessionState(false)) << c.name;
    }
}

// An article the POS sends with accept set is handed over by the weight put
// down, 50 g under its range: that weight joins the sum as a matched one
// does, so a settle within the handler's margin, or one of 10 g in pay, is
// not judged as an unscanned increase.
TEST(FlowLogicFullValidationTest, AcceptedArticleWeightJoinsTheSum)
{
    for (const bool pay : {false, true})
    {
        SCOPED_TRACE(pay ? "pay, then settle down 10 g" : "settle down 4 g");
        FlowLogicHarness h(realHandlers());
        openWithA(h);
        EXPECT_TRUE(scanFlagged(h, "X", {280, 320}, false, true));
        h.sync();
        h.transcript.take();
        weigh(h, 750, 250);
        h.sync();
        EXPECT_EQ(Lines{"observer articleHandled X 250"}, reports(h));
        if (pay)
        {
            EXPECT_TRUE(h.controller->paySessionRequest());
            weigh(h, 740, -10);
            h.sync();
            EXPECT_EQ(Lines{"observer reportSessionState PAY"}, reports(h));
            EXPECT_EQ(SessionStateType::PAY, h.controller->getSessionState(false));
        }
        else
        {
            weigh(h, 746, -4);
            h.sync();
            EXPECT_EQ(Lines{}, reports(h));
            EXPECT_EQ(SessionStateType::OPEN, h.controller->getSessionState(false));
        }
        EXPECT_EQ(Lines{}, takeRecords());
    }
}

// Only the attendant's acceptance counts an article by a settle down: an
// article the POS sent with accept set waits for its own weight while the
// scale settles, and learns no settle (post-weight-accept on, so the 10 g
// above the sum stays in the window of the handled article).
TEST(FlowLogicFullValidationTest, SettleDoesNotHandOverAnArticleThePosAccepted)
{
    FlowLogicHarness h(realHandlers("[FLOW]\nPOST_WEIGHT_ACCEPT_ENABLED=1\n"));
    openWithA(h);
    weigh(h, 510, 10);
    EXPECT_TRUE(scanFlagged(h, "X", {280, 320}, false, true));
    h.sync();
    h.transcript.take();
    takeRecords();

    weigh(h, 508, -2);
    h.sync();
    EXPECT_EQ(Lines{}, h.transcript.take("weightDatabase update "));
    EXPECT_EQ(Lines{}, reports(h));
    weigh(h, 808, 300);
    h.sync();
    EXPECT_EQ(Lines{"observer articleHandled X 300"}, reports(h));
    EXPECT_EQ(Lines{}, takeRecords());
}

// The attendant's acceptance of the last scanned article B ends error SCAN
// unless another unhandled article needs a weight of its own: with A waiting
// for one it is refused and the error stays without a resume; with A sent by
// the POS with accept set it is taken, both are handed over and pay follows.
TEST(FlowLogicFullValidationTest, AcceptanceEndsErrorScanUnlessAnotherArticleNeedsAWeight)
{
    const struct
    {
        const char* name;
        bool acceptA;
        bool taken;
    } cases[] = {{"A needs a weight", false, false}, {"A sent accepted", true, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        FlowLogicHarness h(realHandlers("[FLOW]\nREMOTE_ACCEPT_WEIGHT=1\n"));
        EXPECT_TRUE(h.controller->startSessionRequest("R1"));
        EXPECT_TRUE(scanFlagged(h, "A", {480, 520}, false, c.acceptA));
        EXPECT_TRUE(scan(h, "B", {280, 320}));
        weigh(h, 900, 900);
        h.sync();
        EXPECT_EQ(SessionStateType::ERROR, h.controller->getSessionState(false));
        h.transcript.take();
        takeRecords();

        EXPECT_EQ(c.taken, h.controller->attendantWeightAccepted("B"));
        h.sync();
        if (!c.taken)
        {
            EXPECT_EQ(Lines{}, reports(h));
            EXPECT_EQ(SessionStateType::ERROR, h.controller->getSessionState(false));
            weigh(h, 800, -100);
            h.sync();
            EXPECT_EQ((Lines{"observer autoResume", "observer reportSessionState OPEN", "observer articleHandled A -1",
                             "observer articleHandled B -1"}),
                      reports(h));
            continue;
        }
        EXPECT_EQ((Lines{"observer autoResume", "observer reportSessionState OPEN", "observer articleHandled A -1",
                         "observer articleHandled B -1"}),
                  reports(h));
        EXPECT_EQ(SessionStateType::OPEN, h.controller->getSessionState(false));
        EXPECT_TRUE(h.controller->paySessionRequest());
        EXPECT_EQ(Lines{}, takeRecords());
    }
}

// Low-weight mode (window +50 g / -10 g from its start): a resume of error
// AWAY or error INC restarts the window at the resumed weight, so the
// low-weight article's 6 g and a settle after it raise no error.
TEST(FlowLogicFullValidationTest, ResumeInLowWeightModeRestartsItsWindow)
{
    const struct
    {
        const char* name;
        int wrong;
        const char* error;
    } cases[] = {{"error AWAY", -100, "observer error 3"}, {"error INC", 200, "observer error 4"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        FlowLogicHarness h(
            realHandlers("[FLOW]\nLOW_WEIGHT_MODE_MAX_WEIGHT_GRAM=50\nLOW_WEIGHT_MODE_MIN_WEIGHT_GRAM=10\n"));
        openWithA(h);
        EXPECT_TRUE(scanFlagged(h, "L", {4, 8}, true, false));
        h.sync();
        h.transcript.take();
        takeRecords();

        const int resumed = 500 + c.wrong;
        weigh(h, resumed, c.wrong);
        h.sync();
        EXPECT_EQ((Lines{c.error, "observer reportSessionState ERROR"}), reports(h));
        takeRecords();
        EXPECT_TRUE(h.controller->resume());
        h.sync();
        EXPECT_EQ(SessionStateType::OPEN, h.controller->getSessionState(false));
        h.transcript.take();

        weigh(h, resumed + 6, 6);
        weigh(h, resumed + 4, -2);
        h.sync();
        EXPECT_EQ(Lines{}, reports(h));
        EXPECT_EQ(Lines{}, takeRecords());
        EXPECT_EQ(SessionStateType::OPEN, h.controller->getSessionState(false));
    }
}

// A resume of error AWAY in pay (the low-weight article handled by its timer
// before pay keeps low-weight mode on) restarts the window as a resume in the
// session does: back in the session after an aborted pay, the resumed weight
// and a settle of 6 g on it raise no error.
TEST(FlowLogicFullValidationTest, ResumeToPayInLowWeightModeRestartsItsWindow)
{
    FlowLogicHarness h(realHandlers(
        "[FLOW]\nLOW_WEIGHT_MODE_MAX_WEIGHT_GRAM=50\nLOW_WEIGHT_MODE_MIN_WEIGHT_GRAM=10\nERROR_AWAY_IN_PAY=1\n"));
    openWithA(h);
    EXPECT_TRUE(scanFlagged(h, "L", {4, 8}, true, false));
    h.sync();
    h.advance(3000);
    EXPECT_TRUE(h.controller->paySessionRequest());
    h.sync();
    h.transcript.take();
    takeRecords();

    weigh(h, 400, -100);
    h.sync();
    EXPECT_EQ((Lines{"observer error 3", "observer reportSessionState ERROR"}), reports(h));
    takeRecords();
    EXPECT_TRUE(h.controller->resume());
    h.sync();
    EXPECT_EQ(SessionStateType::PAY, h.controller->getSessionState(false));
    EXPECT_TRUE(h.controller->abortPaySessionRequest());
    h.sync();
    EXPECT_EQ(SessionStateType::OPEN, h.controller->getSessionState(false));
    h.transcript.take();

    weigh(h, 406, 6);
    weigh(h, 404, -2);
    h.sync();
    EXPECT_EQ(Lines{}, reports(h));
    EXPECT_EQ(Lines{}, takeRecords());
    EXPECT_EQ(SessionStateType::OPEN, h.controller->getSessionState(false));
}

// Error INC from idle, resumed with goods on the scale: 4 g more raises it
// again, and 1 g more then ends it within the stable range without Idle
// judging that gram as a new increase; goods taken off still reach Idle,
// whose sum follows the scale.
TEST(FlowLogicFullValidationTest, IdleIncreaseErrorEndsWithoutRaisingItAgain)
{
    const struct
    {
        const char* name;
        int weight;
        int diff;
        Lines reports;
        int sum;
    } cases[] = {
        {"1 g more", 505, 1, {"observer autoResume", "observer reportSessionState CLOSED"}, 500},
        {"goods taken off", 0, -504, {"observer autoResume", "observer reportSessionState CLOSED", "observer occupied 0"}, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        FlowLogicHarness h(realHandlers());
        h.sync();
        h.transcript.take();
        weigh(h, 500, 500);
        h.sync();
        EXPECT_EQ((Lines{"observer error 4", "observer reportSessionState ERROR"}), reports(h));
        EXPECT_TRUE(h.controller->resume());
        h.sync();
        EXPECT_EQ(SessionStateType::CLOSED, h.controller->getSessionState(false));
        weigh(h, 504, 4);
        h.sync();
        EXPECT_EQ((Lines{"observer reportSessionState CLOSED", "observer error 4", "observer reportSessionState ERROR"}),
                  reports(h));
        takeRecords();

        weigh(h, c.weight, c.diff);
        h.sync();
        EXPECT_EQ(c.reports, reports(h));
        EXPECT_EQ(Lines{}, takeRecords());
        EXPECT_EQ(SessionStateType::CLOSED, h.controller->getSessionState(false));
        int sum = -1;
        h.onScheduler([&](flowLogic::StateMachineImplementation::Machine& m) { sum = m.getArticlesSum(); });
        EXPECT_EQ(c.sum, sum);
    }
}

} // namespace
} // namespace test
} // namespace sco
} // namespace zarn
