// Cashier mode: learning the weights of registered articles, routing in and
// out of it, and the pending abuse or error it may hold.

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LibFlowLogic/Test/FlowLogicHarness.h"

namespace zarn {
namespace sco {
namespace test {
namespace {

typedef std::vector<std::string> Lines;

// Registers an article through the controller with only barcode, count and the accept flag
// varying; every other field is zero, false or empty. The sync lets the machine process it before
// the next step.
void article(FlowLogicHarness& h, const std::string& barcode, unsigned count, bool accept)
{
    EXPECT_TRUE(h.controller->validArticle(barcode, false, false, 0, "item", StaticWeightToleranceType::NONE, false,
                                           false, count, false, accept, 0, false, {}));
    h.sync();
}

// Feeds a stable weight and its difference straight into the flow's stable-weight observer with
// empty lists, then syncs.
void weight(FlowLogicHarness& h, int weight, int difference)
{
    h.flow->getStableWeightObserverInterface()->notifyStable(weight, difference, {}, {});
    h.sync();
}

// What the handler reported handled and what the database was asked to learn.
Lines outcome(FlowLogicHarness& h)
{
    Lines lines;
    for (const std::string& line : h.transcript.take())
    {
        // 24 and 31 are the lengths of the two literal prefixes, so only lines that start with
        // them pass.
        if (line.compare(0, 24, "observer articleHandled ") == 0 ||
            line.compare(0, 31, "handler updateWeigthInDataBase ") == 0)
        {
            lines.push_back(line);
        }
    }
    return lines;
}

// The ASSERTs return only from this helper, so a failure here still lets the calling test go on.
void openCashierSession(FlowLogicHarness& h)
{
    ASSERT_TRUE(h.controller->cashierEnterRequest());
    h.sync();
    ASSERT_TRUE(h.controller->startSessionRequest("R1"));
    h.sync();
    ASSERT_EQ(SessionStateType::OPEN, h.controller->getSessionState(false));
    // Drains the lines from entering and opening, so outcome sees only the case's own steps.
    h.transcript.take();
}

struct LearnCase
{
    const char* name;
    // Written into the ini's STORAGE section; the case names call 0 heuristic and 1 statistic.
    int databaseImplementation;
    // "a <barcode> <count> <accept>" registers an article, "w <weight> <difference>" a stable weight.
    std::vector<std::string> steps;
    Lines expected;
};

TEST(FlowLogicCashierTest, LearningTable)
{
    // With threshold 5, a difference of 5 is not learnt and 6 is, so only differences strictly
    // above the threshold count. A count of 3 passes the whole difference of 1000 together with
    // the count.
    const std::vector<LearnCase> cases = {
        {"DifferenceEqualToThresholdIsNotLearnt", 0, {"a A 1 1", "w 105 5"}, {"observer articleHandled A -1"}},
        {"DifferenceAboveThresholdIsLearnt",
         0,
         {"a A 1 1", "w 106 6"},
         {"observer articleHandled A -1", "handler updateWeigthInDataBase A 6 1"}},
        {"CountThreeSharesOneDifference",
         0,
         {"a A 3 1", "w 1000 1000"},
         {"observer articleHandled A -1", "handler updateWeigthInDataBase A 1000 3"}},
        // A difference not above the threshold neither creates nor replaces the waiting weight.
        {"WeightBelowThresholdMakesNoWaitingWeight", 0, {"w 3 3", "a A 1 1"}, {"observer articleHandled A -1"}},
        {"SettleAfterAWeightDoesNotReplaceIt",
         0,
         {"w 500 500", "w 503 3", "a A 1 1"},
         {"observer articleHandled A 500", "handler updateWeigthInDataBase A 500 1"}},
        {"SettleDoesNotBecomeTheNextArticlesWeight",
         0,
         {"a A 1 1", "w 500 500", "w 503 3", "a B 1 1", "w 800 297"},
         {"observer articleHandled A -1", "handler updateWeigthInDataBase A 500 1", "observer articleHandled B -1",
          "handler updateWeigthInDataBase B 297 1"}},
        {"NoAcceptWithHeuristicDatabase", 0, {"a A 1 0", "w 500 500"}, {"observer articleHandled A -1"}},
        {"NoAcceptWithStatisticDatabase",
         1,
         {"a A 1 0", "w 500 500"},
         {"observer articleHandled A -1", "handler updateWeigthInDataBase A 500 1"}},
        {"NoAcceptWeightFirstWithHeuristicDatabase", 0, {"w 500 500", "a A 1 0"}, {"observer articleHandled A -1"}},
        {"DifferenceZeroIsNotLearnt", 0, {"w 300 0", "a A 1 1"}, {"observer articleHandled A -1"}},
        {"NegativeDifferenceIsNotLearnt", 0, {"w 300 -20", "a A 1 1"}, {"observer articleHandled A -1"}},
        {"SecondArticleReplacesTheFirst",
         0,
         {"a A 1 1", "a B 1 1", "w 400 400"},
         {"observer articleHandled A -1", "observer articleHandled B -1", "handler updateWeigthInDataBase B 400 1"}},
        // The weight that came first is the one learnt, not a newer one.
        {"EmptyScaleKeepsTheArticleWaiting",
         0,
         {"a A 1 1", "w 0 -50", "w 250 250"},
         {"observer articleHandled A -1", "handler updateWeigthInDataBase A 250 1"}},
    };
    // A fresh harness per case, each with its own session R1.
    for (const LearnCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        HarnessOptions options;
        // The threshold of 5 is what the first two cases sit on either side of.
        options.ini = "[FLOW]\nARTICLE_REGISTRATION_THRESHOLD=5\n[STORAGE]\nDATABASE_IMPLEMENTATION=" +
                      std::to_string(c.databaseImplementation) + "\n";
        FlowLogicHarness h(options);
        openCashierSession(h);
        for (const std::string& step : c.steps)
        {
            // Each step is split into a kind and its numbers; any kind other than "a" is read as a
            // weight step.
            std::istringstream words(step);
            std::string kind;
            words >> kind;
            if (kind == "a")
            {
                std::string barcode;
                unsigned count = 0;
                int accept = 0;
                words >> barcode >> count >> accept;
                article(h, barcode, count, accept != 0);
            }
            else
            {
                int w = 0;
                int d = 0;
                words >> w >> d;
                weight(h, w, d);
            }
        }
        EXPECT_EQ(c.expected, outcome(h));
        // No learning step may change the open session.
        EXPECT_EQ(SessionStateType::OPEN, h.controller->getSessionState(false));
    }
}

struct SessionCase
{
    const char* name;
    // Here an article step carries only its barcode; count 1 and accept are fixed by the loop.
    std::vector<std::string> steps; // as in LearningTable, every article with accept
    Lines learnt;                    // what the weight database is told, in order
};

// Whole cashier sessions with the station's own handler: items put down and
// taken off unscanned and settles of a few grams never shift a weight onto
// the next article.
TEST(FlowLogicCashierTest, EachArticleLearnsItsOwnWeight)
{
    // In the first case X learns 400. The unscanned 250 put down and taken off leaves no trace, so
    // Z learns its own 300 and V learns 800.
    const std::vector<SessionCase> cases = {
        {"ItemPutDownAndTakenOffUnscanned",
         {"a X", "w 400 400", "w 650 250", "w 400 -250", "a Z", "w 700 300", "a V", "w 1500 800"},
         {"weightDatabase update X 400", "weightDatabase update Z 300", "weightDatabase update V 800"}},
        {"OlderItemTakenOffWhileAnUnscannedOneWaits",
         {"a X", "w 400 400", "w 650 250", "w 250 -400", "a Y", "a Z", "w 1050 800", "a V", "w 1150 100"},
         {"weightDatabase update X 400", "weightDatabase update Y 250", "weightDatabase update Z 800",
          "weightDatabase update V 100"}},
        {"SettleOfTheLastArticleWhileTheNextWaits",
         {"a A", "w 250 250", "a B", "w 253 3", "w 553 300", "a C", "w 1353 800"},
         {"weightDatabase update A 250", "weightDatabase update B 300", "weightDatabase update C 800"}},
        {"SmallTakeOffWhileAnArticleWaits",
         {"a A", "w 500 500", "a B", "w 497 -3", "w 697 200"},
         {"weightDatabase update A 500", "weightDatabase update B 200"}},
    };
    for (const SessionCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        HarnessOptions options;
        // The station's own handlers answer instead of the stub, so learning shows up as
        // "weightDatabase update" lines.
        options.realHandlers = true;
        options.ini = "[FLOW]\nARTICLE_REGISTRATION_THRESHOLD=5\n";
        FlowLogicHarness h(options);
        openCashierSession(h);
        for (const std::string& step : c.steps)
        {
            std::istringstream words(step);
            std::string kind;
            words >> kind;
            if (kind == "a")
            {
                std::string barcode;
                words >> barcode;
                article(h, barcode, 1, true);
            }
            else
            {
                int w = 0;
                int d = 0;
                words >> w >> d;
                weight(h, w, d);
            }
        }
        // take with a prefix returns only the lines starting with it, in order.
        EXPECT_EQ(c.learnt, h.transcript.take("weightDatabase update "));
    }
}

TEST(FlowLogicCashierTest, BelowThresholdLineNamesTheArticle)
{
    FlowLogicHarness h;
    openCashierSession(h);
    article(h, "4711", 1, true);
    // With the default ini, a difference of 5 is not above the threshold, and the log line ends
    // with the article's barcode.
    weight(h, 5, 5);
    EXPECT_NE(std::string::npos,
              h.log().find("Accept ignored since scale weight diff less than registration threshold: 4711"));
}

// Cashier mode follows the session through its states and hands the stored
// state back to normal mode.
TEST(FlowLogicCashierTest, RoutingThroughTheSession)
{
    FlowLogicHarness h;
    h.transcript.take();
    ASSERT_TRUE(h.controller->cashierEnterRequest());
    ASSERT_TRUE(h.controller->startSessionRequest("R7"));
    ASSERT_TRUE(h.controller->paySessionRequest());
    // A second pay request while already in PAY is refused; aborting returns the session to OPEN.
    EXPECT_FALSE(h.controller->paySessionRequest());
    ASSERT_TRUE(h.controller->abortPaySessionRequest());
    ASSERT_TRUE(h.controller->paySessionRequest());
    ASSERT_TRUE(h.controller->endSessionRequest());
    h.sync();
    // Cashier entry reports the mode and then CLOSED before the session opens.
    EXPECT_EQ((Lines{"observer reportMode CASHIER", "observer reportSessionState CLOSED",
                     "observer reportSessionState OPEN", "observer reportSessionState PAY",
                     "observer reportSessionState OPEN", "observer reportSessionState PAY",
                     "observer reportSessionState CLOSED"}),
              h.transcript.take("observer report"));
    ASSERT_TRUE(h.controller->cashierEndRequest());
    h.sync();
    EXPECT_EQ(ModeType::SCO, h.controller->getMode());
    // With true the controller gives the stored session state, here CLOSED after the session
    // ended.
    EXPECT_EQ(SessionStateType::CLOSED, h.controller->getSessionState(true));
}

TEST(FlowLogicCashierTest, CashierEndHandsThePayStateToNormalMode)
{
    FlowLogicHarness h;
    ASSERT_TRUE(h.controller->cashierEnterRequest());
    ASSERT_TRUE(h.controller->startSessionRequest("R8"));
    ASSERT_TRUE(h.controller->paySessionRequest());
    // Entering cashier mode while already in it still returns true and keeps the PAY session.
    EXPECT_TRUE(h.controller->cashierEnterRequest()) << "already in cashier mode";
    ASSERT_TRUE(h.controller->cashierEndRequest());
    h.sync();
    EXPECT_EQ(ModeType::SCO, h.controller->getMode());
    // The PAY state stays stored across the switch back to normal mode.
    EXPECT_EQ(SessionStateType::PAY, h.controller->getSessionState(true));
}

// Cashier end tells the security handler before normal mode is entered, in
// both models; only the Zelkan model takes the scale weight as articles sum.
TEST(FlowLogicCashierTest, CashierEndTellsTheSecurityHandler)
{
    for (const char* model : {"ZK", "QB"})
    {
        SCOPED_TRACE(model);
        HarnessOptions options;
        options.systemType = model;
        FlowLogicHarness h(options);
        openCashierSession(h);
        // 350 on the scale before the cashier ends is the value the Zelkan model takes as the
        // articles sum.
        weight(h, 350, 350);
        h.transcript.take();
        ASSERT_TRUE(h.controller->cashierEndRequest());
        h.sync();
        Lines told;
        for (const std::string& line : h.transcript.take())
        {
            if (line == "handler cashierEndEvent" || line.compare(0, 20, "observer reportMode ") == 0)
            {
                told.push_back(line);
            }
        }
        // The handler is told first, then the mode report follows.
        EXPECT_EQ((Lines{"handler cashierEndEvent", "observer reportMode SCO"}), told);
        const bool zelkan = std::string(model) == "ZK";
        EXPECT_EQ(zelkan, h.log().find("Setting articles sum to 350") != std::string::npos);
    }
}

// With the late-validation handler the cashier's end ends the pending validation.
TEST(FlowLogicCashierTest, CashierEndEndsLateValidation)
{
    HarnessOptions options;
    options.realHandlers = true;
    options.ini = "[FLOW]\nWEIGHT_SECURITY_LEVEL=5\n";
    FlowLogicHarness h(options);
    ASSERT_TRUE(h.controller->cashierEnterRequest());
    h.sync();
    // The message must not appear when cashier mode is entered, only when it ends.
    EXPECT_EQ(std::string::npos, h.log().find("cashierEndEvent received."));
    ASSERT_TRUE(h.controller->cashierEndRequest());
    h.sync();
    EXPECT_NE(std::string::npos, h.log().find("cashierEndEvent received. Activate resume mode and handle all "
                                              "unvalidated articles as validated"));
}

TEST(FlowLogicCashierTest, LoadUnloadAndPayFail)
{
    FlowLogicHarness h;
    ASSERT_TRUE(h.controller->cashierEnterRequest());
    h.sync();
    h.transcript.take();
    ASSERT_TRUE(h.controller->loadSessionRequest());
    // Load is refused while already in LOAD, and abort-unload is refused outside UNLOAD.
    EXPECT_FALSE(h.controller->loadSessionRequest());
    EXPECT_FALSE(h.controller->abortUnloadSessionRequest());
    ASSERT_TRUE(h.controller->payFailRequest());
    // Unload is accepted from PAYFAIL, and aborting it leads to CLOSED, as the expected report
    // list shows.
    ASSERT_TRUE(h.controller->unloadSessionRequest());
    ASSERT_TRUE(h.controller->abortUnloadSessionRequest());
    ASSERT_TRUE(h.controller->unloadSessionRequest());
    ASSERT_TRUE(h.controller->payFailRequest());
    ASSERT_TRUE(h.controller->resumePayFailToClosedSessionRequest());
    h.sync();
    EXPECT_EQ((Lines{"observer reportSessionState LOAD", "observer reportSessionState PAYFAIL",
                     "observer reportSessionState UNLOAD", "observer reportSessionState CLOSED",
                     "observer reportSessionState UNLOAD", "observer reportSessionState PAYFAIL",
                     "observer reportSessionState CLOSED"}),
              h.transcript.take("observer report"));
}

// Zelkan model: a paid session that leaves goods on the scale keeps the
// station occupied until the scale is empty.
TEST(FlowLogicCashierTest, ZelkanOccupiedAfterPaidSession)
{
    // The default harness options give the Zelkan model.
    FlowLogicHarness h;
    openCashierSession(h);
    weight(h, 800, 800);
    ASSERT_TRUE(h.controller->paySessionRequest());
    ASSERT_TRUE(h.controller->endSessionRequest());
    h.sync();
    EXPECT_EQ(Lines{"observer occupied 1"}, h.transcript.take("observer occupied"));
    // 300 g still on the scale keeps the station occupied, so nothing new is reported.
    weight(h, 300, -500);
    EXPECT_EQ(Lines{}, h.transcript.take("observer occupied"));
    // Only an empty scale reports occupied 0; the guarded transition keeps the machine in the idle
    // cashier state.
    weight(h, 0, -300);
    EXPECT_EQ(Lines{"observer occupied 0"}, h.transcript.take("observer occupied"));
    EXPECT_NE(std::string::npos, h.log().find("Guarded transition (stable weight change ), stay in Idle Cashier state"));
}

// Needs the purchase states of normal mode.
TEST(FlowLogicCashierTest, NormalSessionWorksAfterCashierMode)
{
    FlowLogicHarness h;
    openCashierSession(h);
    ASSERT_TRUE(h.controller->paySessionRequest());
    ASSERT_TRUE(h.controller->endSessionRequest());
    ASSERT_TRUE(h.controller->cashierEndRequest());
    h.sync();
    EXPECT_EQ(ModeType::SCO, h.controller->getMode());
    EXPECT_TRUE(h.controller->startSessionRequest("R2"));
    EXPECT_EQ(SessionStateType::OPEN, h.controller->getSessionState(false));
    EXPECT_TRUE(h.controller->paySessionRequest());
    EXPECT_TRUE(h.controller->endSessionRequest());
    EXPECT_EQ(SessionStateType::CLOSED, h.controller->getSessionState(false));
}

struct PendingCase
{
    const char* name;
    bool abuse;
    // Written as CASHIER_AUTO_RESUME into the ini.
    int autoResume;
};

// An abuse or error pending when the cashier comes: with auto resume the
// session state under it, else held until resume.
TEST(FlowLogicCashierTest, PendingAbuseOrError)
{
    const std::vector<PendingCase> cases = {
        {"AbuseAutoResume", true, 1},
        {"AbuseHeld", true, 0},
        {"ErrorAutoResume", false, 1},
        {"ErrorHeld", false, 0},
    };
    for (const PendingCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        HarnessOptions options;
        options.ini = "[FLOW]\nCASHIER_AUTO_RESUME=" + std::to_string(c.autoResume) + "\n";
        FlowLogicHarness h(options);
        if (c.abuse)
        {
            // A tunnel jam leaves the session in ABUSE, and an invalid weight leaves it in ERROR.
            h.front().notifyTunnelHandlerEvent(QuobelTunnelHandler::TUNNEL_EVENT_JAM);
        }
        else
        {
            h.flow->getStableWeightObserverInterface()->notifyInvalid(true);
        }
        h.sync();
        const SessionStateType pending = c.abuse ? SessionStateType::ABUSE : SessionStateType::ERROR;
        ASSERT_EQ(pending, h.controller->getSessionState(false));
        ASSERT_TRUE(h.controller->cashierEnterRequest());
        h.sync();
        // Drains records written by cashier entry, so the counts below cover only what follows.
        takeRecords();
        if (c.autoResume != 0)
        {
            EXPECT_EQ(SessionStateType::CLOSED, h.controller->getSessionState(false));
            EXPECT_NE(std::string::npos, h.log().find("Auto resuming any Error/Abuse"));
            EXPECT_TRUE(h.controller->cashierEndRequest());
            continue;
        }
        EXPECT_EQ(pending, h.controller->getSessionState(false));
        // A held abuse or error refuses cashier end and writes one record whose text starts with
        // "record 201 ".
        EXPECT_FALSE(h.controller->cashierEndRequest());
        const Lines records = takeRecords();
        ASSERT_EQ(1u, records.size());
        EXPECT_EQ(0u, records[0].find("record 201 "));
        // Starting a session is refused too and writes one more record.
        EXPECT_FALSE(h.controller->startSessionRequest("R9"));
        EXPECT_EQ(1u, takeRecords().size());
        EXPECT_EQ(ModeType::CASHIER, h.controller->getMode());
        // Resume clears the held state to CLOSED, after which cashier end succeeds with no
        // records.
        EXPECT_TRUE(h.controller->resume());
        h.sync();
        EXPECT_EQ(SessionStateType::CLOSED, h.controller->getSessionState(false));
        EXPECT_TRUE(h.controller->cashierEndRequest());
        h.sync();
        EXPECT_EQ(ModeType::SCO, h.controller->getMode());
        EXPECT_EQ(Lines{}, takeRecords());
    }
}

// The cashier's belt stops when the session state is left.
TEST(FlowLogicCashierTest, QuobelBeltFollowsTheArticles)
{
    HarnessOptions options;
    options.systemType = "QB";
    FlowLogicHarness h(options);
    openCashierSession(h);
    article(h, "A", 1, true);
    weight(h, 300, 300);
    // The middle value is 2 while the registered article lies on the scale and 0 once it is empty.
    EXPECT_EQ(Lines{"board setBeltSpeed 0 2 100"}, h.transcript.take("board"));
    weight(h, 0, -300);
    EXPECT_EQ(Lines{"board setBeltSpeed 0 0 100"}, h.transcript.take("board"));
    article(h, "B", 1, true);
    weight(h, 200, 200);
    // Drains the lines from B's weight, so only the belt line caused by leaving the session state
    // for PAY is compared.
    h.transcript.take();
    ASSERT_TRUE(h.controller->paySessionRequest());
    h.sync();
    EXPECT_EQ(Lines{"board setBeltSpeed 0 0 100"}, h.transcript.take("board"));
}

} // namespace
} // namespace test
} // namespace sco
} // namespace zarn
