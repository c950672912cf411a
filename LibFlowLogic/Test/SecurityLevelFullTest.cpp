/*
 * Checks the full-weight security handler at level 6. Most cases run Step scripts through the
 * fixture's playPurchases, which compares the log lines each step produces with the expected list.
 * The other cases take the handler out of a SecurityHarness and cast it to SecurityLevelFull, so
 * they can call its counters, purge and hand-over methods directly. Between those calls they move
 * the harness's fake clock, so each test depends on the order of run, advanceMs and the checks
 * that follow.
 */
#include <chrono>
#include <limits>

#include "LibFlowLogic/Source/WeightSecurityLogic/SecurityLevelFull.h"
#include "LibFlowLogic/Test/WeightSecurityTestSupport.h"

using namespace zarn::sco;
using namespace zarn::sco::test;

namespace {

class SecurityLevelFullTest : public WeightSecurityTest
{
};

// Each group holds one range, so a change of 350 fits neither article alone but fits a and b
// together, since 100 + 250 = 350 and the summed range is 330..370.
const std::vector<WeightRangeMinMax> g100 = {minMax(90, 110)};  // (100, 10)
const std::vector<WeightRangeMinMax> g250 = {minMax(240, 260)}; // (250, 10)

TEST_F(SecurityLevelFullTest, Purchases)
{
    // Each entry is a name, a step script and the expected log lines. In the first entry, 351
    // still passes because it lies inside the summed range 330..370.
    playPurchases(6, {
        {"two waiting articles match only together",
         {add("a", g100), add("b", g250), weight(350), simple(Step::Check, 250), simple(Step::Check, 351),
          handled(351, 350), simple(Step::Pay), simple(Step::Reset)},
         {"add a 1", "add b 1", "weight 350 -> 7", "check 250 1", "check 351 1", "handled 1 a b", "pay 0", "reset"}},
        {"a change that fits no combination",
         {add("a", g100), add("b", g250), simple(Step::Check, 200), handled(200, 200)},
         {"add a 1", "add b 1", "check 200 0", "handled 0"}},
        {"a lone article without ranges matches any positive change, never zero",
         {add("x"), simple(Step::Check, 0), simple(Step::Check, 5), handled(5, 5)},
         {"add x 1", "check 0 0", "check 5 1", "handled 1 x"}},
        {"accepted articles are handed without weight",
         {addFlags("a", false, false, true), addFlags("b", false, false, true), handled(-1, 0)},
         {"add a 1", "add b 1", "handled 0"}},
        {"low weight articles at once",
         {addFlags("l", true, false), add("a", g100), simple(Step::AllLow)},
         {"add l 1", "add a 1", "allLow 1 l"}},
        {"time-outs on ages: reminded once after 8 s, purged after 15 s, bag after 45 s",
         {add("BAG1"), add("a"), ticks(46)},
         {"add BAG1 1", "add a 1", "tick 9 -> 7 remind BAG1 remind a", "tick 16 -> 7 purge a",
          "tick 46 -> 7 purge BAG1"}},
        {"removal of all articles is not seen: handed articles are only counted",
         {add("a", g100), add("b", g250), handled(100, 100), weight(100), weight(0)},
         {"add a 1", "add b 1", "handled 1 a", "weight 100 -> 7", "weight 0 -> 7"}},
    });
}

TEST_F(SecurityLevelFullTest, VnTypeJudgesTheStableWeight)
{
    // The trailing "VN" picks the type. Once 500 matches nothing and every article is moved off
    // the waiting list, 600 also reports 2, because nothing is left to match.
    playPurchases(6, {{"VN: nothing matches, every article is moved; then nothing waits to match",
                       {add("a", g100), weight(500), weight(600)},
                       {"add a 1", "weight 500 -> 2", "weight 600 -> 2"}},
                      {"VN: a match", {add("a", g100), weight(100)}, {"add a 1", "weight 100 -> 7"}}},
                  "VN");
}

TEST_F(SecurityLevelFullTest, CountersAndHandOverInfo)
{
    SecurityHarness h(6, "QB");
    SecurityLevelFull& full = dynamic_cast<SecurityLevelFull&>(*h.handler);
    // These expectations pin the counters: an update of 3 reports 2 accepted articles, and an
    // update of -1 leaves the LC-enter count at 0 rather than below it.
    full.updateNbrOfAcceptedArticles(3);
    EXPECT_EQ(2, full.getNbrOfAcceptedArticles());
    full.updateNbrOfLCEnterArticles(-1);
    EXPECT_EQ(0, full.getNbrOfLCEnterArticles());
    full.resetNbrOfAcceptedArticles();

    // Two uncounted articles matched together are counted and their time-outs extended.
    h.run(add("a", g100));
    // a is 12 s old when b arrives, which sets up the time-out extension checked below.
    h.clock->advanceMs(12000);
    h.run(add("b", g250));
    // 350 is matched only by a and b together, and this match counts both articles.
    EXPECT_TRUE(full.checkArticles(350, false));
    EXPECT_EQ(2, full.getNbrOfAcceptedArticles());
    std::list<std::string> purged;
    h.clock->advanceMs(4500); // a is 16.5 s old, but its extension gave it 5 s from 12 s
    EXPECT_FALSE(full.purgeArticles(purged));
    // Now 17.1 s have passed, which is beyond the 17 s that the extension allowed a, so this purge
    // reports a.
    h.clock->advanceMs(600);
    EXPECT_TRUE(full.purgeArticles(purged));
    EXPECT_EQ(std::list<std::string>{"a"}, purged);

    // The match info of a hand-over in the Zelkan model.
    h.run(add("c"));
    std::list<SecurityLevelHandlerBase::ArticleInfo> handed;
    SecurityLevelHandlerBase::ArticlesHandledWeightInfo info;
    // The reset empties the waiting list, so only the second c takes part in the hand-over below.
    h.run(simple(Step::Reset));
    h.run(add("c"));
    // c has no weight ranges, so the match info reports an expected weight of 0 with the widest
    // possible tolerance.
    EXPECT_TRUE(full.articlesHandled(40, 40, handed, true, info));
    EXPECT_TRUE(info.valid);
    EXPECT_EQ(0, info.expectedWeight);
    EXPECT_EQ(std::numeric_limits<int>::max(), info.tolerance);
    EXPECT_EQ(std::numeric_limits<int>::max(), info.lowerMargin); // saturated, not wrapped
    // The sum takes the handled change of 40 g.
    EXPECT_EQ(40, full.getArticlesSum());
    EXPECT_EQ(1, full.getNbrOfHandledArticles());
}

TEST_F(SecurityLevelFullTest, EqualWeightAndForcedHandOver)
{
    SecurityHarness h(6, "QB");
    SecurityLevelFull& full = dynamic_cast<SecurityLevelFull&>(*h.handler);
    // The two ranges overlap in 207..210, so the two articles can have the same weight.
    h.run(add("a", {minMax(190, 210)}));
    h.run(add("b", {minMax(207, 211)}));
    EXPECT_FALSE(full.checkEqualWeightArticles()); // neither counted
    full.isAcceptable(true);
    // Once b carries the forced accept flag, the zero-difference hand-over leaves b out and hands
    // over only a.
    h.handler->forceAcceptFlagToArticle("b");
    full.isAcceptable(true);
    std::list<SecurityLevelHandlerBase::ArticleInfo> handed;
    ASSERT_TRUE(full.articlesHandledZeroDiff(handed));
    ASSERT_EQ(1u, handed.size());
    EXPECT_EQ("a", handed.front().barcode);
    // The sum grows by a's range centre, 200.
    EXPECT_EQ(200, full.getArticlesSum());
    handed.clear();
    // The forced hand-over adds the given 30 g to the sum, so 200 + 30 = 230.
    EXPECT_TRUE(full.forcedArticlesHandledZeroDiff(30, handed));
    EXPECT_EQ("b", handed.front().barcode);
    EXPECT_EQ(230, full.getArticlesSum());
    EXPECT_EQ(0, full.getNbrOfUnhandledArticles());
}

TEST_F(SecurityLevelFullTest, ManyWaitingArticlesAreAnsweredAtOnce)
{
    SecurityHarness h(6, "ZK");
    for (int i = 0; i < 40; ++i)
    {
        // The ranges sit 1000 g apart, so a change of 7 g fits no article and no combination of
        // articles.
        h.run(add("a" + std::to_string(i), {minMax(100 + i * 1000, 110 + i * 1000)}));
    }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(h.handler->checkArticles(7, true));
    std::list<SecurityLevelHandlerBase::ArticleInfo> handed;
    SecurityLevelHandlerBase::ArticlesHandledWeightInfo info;
    EXPECT_FALSE(h.handler->articlesHandled(7, 7, handed, true, info));
    // The 200 ms bound requires that the check and the hand-over of 40 waiting articles answer
    // quickly rather than trying every subset.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    // All 40 articles are still waiting after the failed match.
    EXPECT_EQ(40, h.handler->getNbrOfUnhandledArticles());
}

TEST_F(SecurityLevelFullTest, AClockStepPurgesNothing)
{
    SecurityHarness h(6, "ZK");
    h.run(add("a"));
    // utcOffset is given in microseconds. The expectations show that article ages ignore this
    // wall-clock step.
    h.clock->utcOffset = 3600LL * 1000000; // the wall clock jumps an hour
    std::list<std::string> barcodes;
    EXPECT_FALSE(h.handler->purgeArticles(barcodes));
    EXPECT_FALSE(h.handler->remindArticles(barcodes));
    // reloadTimeout moves the identity time: a copy held before compares unequal.
    const SecurityLevelHandlerBase::ArticleInfo before = h.handler->getUnhandledArticles().front();
    // reloadTimeout reports true when it has reset the waiting article's time.
    EXPECT_TRUE(h.handler->reloadTimeout());
    EXPECT_NE(before, h.handler->getUnhandledArticles().front());
}

} // namespace
