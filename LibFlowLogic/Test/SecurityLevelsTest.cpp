/*
 * Checks the weight security handlers across levels 0 to 6. The cases cover how the factory maps
 * levels, the daily random-check draw, and per-level purchase scripts played through
 * playPurchases. They also cover the cap and the budget of the combination search, weight learning
 * written to the harness's fake database, edge cases of article intake, double-scan protection,
 * and bag barcodes read from a configuration folder. Each SecurityHarness wires a handler to a
 * fake clock, a database and optional configuration, and the tests compare the log lines it
 * collects with expected lists.
 */
#include <fstream>

#include <boost/filesystem.hpp>
#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_int_distribution.hpp>

#include "LibFlowLogic/Test/WeightSecurityTestSupport.h"

using namespace zarn::sco;
using namespace zarn::sco::test;

namespace {

class SecurityLevelsTest : public WeightSecurityTest
{
};

const std::vector<WeightRangeMinMax> g400 = {minMax(380, 420)}; // (400, 20)
const std::vector<WeightRangeMinMax> g500 = {minMax(490, 510)}; // (500, 10)
const std::vector<WeightRangeMinMax> g400n = {minMax(390, 410)}; // (400, 10)

// Builds an ordinary add step and then marks it weight-suppressed, for the late-validation cases
// at level 5.
Step suppressed(const std::string& barcode, const std::vector<WeightRangeMinMax>& ranges)
{
    Step s = add(barcode, ranges);
    s.weightSuppress = true;
    return s;
}

TEST_F(SecurityLevelsTest, FactoryBuildsTheClassOfEveryLevel)
{
    const struct
    {
        int requested;
        int reported;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 6}, {5, 5}, {6, 6}, {7, 6}, {-1, 6}};
    for (const auto& c : cases)
    {
        std::string type("ZK");
        boost::shared_ptr<SecurityLevelHandlerBase> handler = SecurityLevelHandlerFactory().create(c.requested, type);
        EXPECT_EQ(c.reported, handler->getSecurityLevel()) << c.requested;
    }
}

TEST_F(SecurityLevelsTest, RandomCheckDraw)
{
    SecurityHarness h(6);
    // These are static members, so the values set here stay in effect for later code in the same
    // process until something sets them again.
    SecurityLevelHandlerBase::m_systemSecurityLevel = 6;
    SecurityLevelHandlerBase::m_randomCheckLevel = 2;
    const int64_t dayMs = 12345678;
    h.clock->dayMs = dayMs;
    // Reproduces the handler's draw by seeding mt19937 with the fake day time and drawing from
    // 1..100. Setting the percentage to draw and to draw − 1 pins the boundary between the
    // random-check level 2 and the system level 6.
    boost::random::mt19937 generator(static_cast<uint32_t>(dayMs));
    boost::random::uniform_int_distribution<int> distribution(1, 100);
    const int draw = distribution(generator);
    const struct
    {
        int percentage;
        int level;
    } cases[] = {{0, 6}, {100, 2}, {draw, 2}, {draw - 1, 6}};
    for (const auto& c : cases)
    {
        SecurityLevelHandlerBase::m_randomCheckPercentage = c.percentage;
        EXPECT_EQ(c.level, h.handler->getRandomSecurityLevel()) << c.percentage;
    }
    // Samples the day about every 1000 s. For each sample, 0 % must keep level 6 and 100 % must
    // pick level 2, whatever the draw is.
    for (int ms = 0; ms < 86400000; ms += 999983)
    {
        h.clock->dayMs = ms;
        SecurityLevelHandlerBase::m_randomCheckPercentage = 0;
        EXPECT_EQ(6, h.handler->getRandomSecurityLevel());
        SecurityLevelHandlerBase::m_randomCheckPercentage = 100;
        EXPECT_EQ(2, h.handler->getRandomSecurityLevel());
    }
}

TEST_F(SecurityLevelsTest, WeightIncreasePurchases)
{
    // At level 3 the table covers the range widened for weight increases, scan errors that name
    // the nearest article with its difference, and weights judged in the error state.
    playPurchases(3, {
        {"level 3: 500 is handed over by the widened range",
         {add("a", g400), weight(500), handled(500, 500)},
         {"add a 1", "weight 500 -> 5", "handled 1 a"}},
        {"level 3: 530 is a scan error naming the nearest article",
         {add("a", g400), weight(530), handled(530, 530)},
         {"add a 1", "weight 530 -> 2", "error 100 Weight difference does not match any scanned article 1=a 2=10",
          "handled 0"}},
        {"level 3 without waiting articles",
         {weight(51), weight(101)},
         {"weight 51 -> 3", "weight 101 -> 1"}},
        {"level 3 in the error state",
         {add("a", g400), weight(400), handled(400, 400), add("b", g500), weight(1100),
          simple(Step::State, static_cast<int>(SessionStateType::ERROR)), weight(1110), weight(1108), weight(403),
          weight(380)},
         {"add a 1", "weight 400 -> 5", "handled 1 a", "add b 1", "weight 1100 -> 2",
          "error 100 Weight difference does not match any scanned article 1=b 2=65", "state 4",
          // An increase is ignored; a small step is judged against the expected sum.
          "weight 1110 -> 1", "weight 1108 -> 2",
          "error 100 Weight difference does not match any scanned article 1=b 2=73",
          // Back within the margin of the expected sum, and below it.
          "weight 403 -> 6", "weight 380 -> 7"}},
        {"level 3: a low-weight article is handed on its 4th tick",
         {addFlags("l", true, false), ticks(4)},
         {"add l 1", "tick 4 -> 5 handed l"}},
    });
    // At level 2 the TWC entry fails with a deviation of 290, which is 800 minus the handled upper
    // limit of 510. A second check reports 1 without another error, so the failure is raised once.
    playPurchases(2, {
        {"level 2: nothing matches, every waiting article is handed",
         {add("a", {minMax(90, 110)}), add("b", {minMax(870, 930)}), weight(5), weight(305), handled()},
         {"add a 1", "add b 1", "weight 5 -> 1", "weight 305 -> 5", "handled 1 a b"}},
        {"level 2: time-outs by ticks",
         {add("BAG1"), add("a"), ticks(46)},
         {"add BAG1 1", "add a 1", "tick 9 -> 7 remind BAG1 remind a", "tick 16 -> 7 purge a",
          "tick 46 -> 7 purge BAG1"}},
        {"level 2: the total weight check fails once with error 12, then is done",
         {add("a", g500), weight(500), handled(500, 500), weight(800), simple(Step::Twc), simple(Step::Twc)},
         {"add a 1", "weight 500 -> 5", "handled 1 a", "weight 800 -> 1", "twc 0",
          "error 12 Total weight check failed, deviation from weight range: 290 1= 2=290", "twc 1"}},
        {"level 2: the total weight check passes within the handled ranges",
         {add("a", g500), weight(500), handled(500, 500), weight(508), simple(Step::Twc)},
         {"add a 1", "weight 500 -> 5", "handled 1 a", "weight 508 -> 1", "twc 1"}},
        {"level 2: a removed article is never handed later",
         {add("a", g400), add("b", g500), weight(400), removal("a"), handled()},
         {"add a 1", "add b 1", "weight 400 -> 5", "remove a 1", "handled 0"}},
    });
    // At level 1 a later tick hands over an earlier waiting article, and a pay request lasts while
    // articles still wait.
    playPurchases(1, {
        {"level 1: the next scan hands the earlier article, a pay request the rest",
         {add("a", g400), add("b", g500), ticks(1), simple(Step::Pay), simple(Step::Pay), ticks(1),
          simple(Step::Pay)},
         {"add a 1", "add b 1", "tick 1 -> 5 handed a", "pay 1", "pay 1", "tick 2 -> 5 handed b", "pay 0"}},
        {"level 1: a to-handle record left at reset is not reported in the next purchase",
         {add("a", g400), add("b", g500), simple(Step::Reset), add("c", g400), ticks(1), handled()},
         {"add a 1", "add b 1", "reset", "add c 1", "handled 0"}},
        {"level 1: low weight hand-over takes its records off the to-handle list",
         {add("a", g400), add("b", g500), simple(Step::AllLow), ticks(1), handled()},
         {"add a 1", "add b 1", "allLow 1 a b", "handled 0"}},
        {"level 1: an article is handed at its 16th tick",
         {add("a", g400), ticks(16)},
         {"add a 1", "tick 9 -> 7 remind a", "tick 16 -> 5 handed a"}},
    });
}

TEST_F(SecurityLevelsTest, NoWeightCheckPurchases)
{
    // Level 0 weighs nothing. The trailing true puts observer calls in the log, and the expected
    // lines show belt commands following the weight changes.
    playPurchases(0,
                  {{"level 0 drives the belts",
                    {add("a"), weight(400), weight(800), weight(3), addFlags("l", true, false), weight(-6)},
                    {"add a 1", "observer runEntry", "observer runExit", "weight 400 -> 1", "weight 800 -> 1",
                     "observer stopEntry", "weight 3 -> 1", "observer runEntry", "observer runExit", "add l 1",
                     "weight -6 -> 1"}}},
                  "QB", true);
}

TEST_F(SecurityLevelsTest, LateValidationPurchases)
{
    // At level 5 the first entry fails at the window's end with -10, which is 460 minus the range
    // minimum of 470.
    playPurchases(5, {
        {"an article fails at its window's end",
         {add("a", {minMax(470, 530)}), weight(460), ticks(60)},
         {"add a 1", "weight 460 -> 1", "tick 60 -> 2",
          "error 100 Weight difference does not match any scanned article 1=a 2=-10"}},
        {"matching validates; the last one gives ErrorScanRemoved",
         {add("a", g500), add("b", g400n), weight(500), weight(900), ticks(60), simple(Step::Twc)},
         {"add a 1", "add b 1", "weight 500 -> 1", "weight 900 -> 6", "twc 1"}},
        {"removal of all articles is noticed at weight 0",
         {add("a", g500), weight(500), add("b", g400n), weight(900), weight(400), weight(0), simple(Step::Twc)},
         {"add a 1", "weight 500 -> 6", "add b 1", "weight 900 -> 6", "weight 400 -> 1", "weight 0 -> 1", "twc 1"}},
        {"the total weight check fails with error 12",
         {add("a", g500), weight(700), simple(Step::Twc)},
         {"add a 1", "weight 700 -> 1", "twc 0",
          "error 12 Total weight check failed, deviation from weight range: 191 1=a 2=191"}},
        {"one article validated by its own range: 470, then 500 and 525 in all",
         {add("a", {minMax(470, 530)}), weight(470), weight(500), weight(525), simple(Step::Twc)},
         {"add a 1", "weight 470 -> 6", "weight 500 -> 1", "weight 525 -> 1", "twc 1"}},
        // (500, 10) folded into the validated (0, 0) is (500, 9): tolerances
        // combine by their whole quotients of the factor.
        {"a narrow range (500, 10) bounds the total by its own upper limit",
         {add("a", g500), weight(500), weight(509), simple(Step::Twc)},
         {"add a 1", "weight 500 -> 6", "weight 509 -> 1", "twc 1"}},
        {"a narrow range (500, 10): one gram above its upper limit fails",
         {add("a", g500), weight(500), weight(510), simple(Step::Twc)},
         {"add a 1", "weight 500 -> 6", "weight 510 -> 1", "twc 0",
          "error 12 Total weight check failed, deviation from weight range: 1 1= 2=1"}},
        {"a weight-suppressed article is validated with the weight itself",
         {suppressed("s", {minMax(470, 530)}), weight(600), weight(615), simple(Step::Twc)},
         {"add s 1", "weight 600 -> 6", "weight 615 -> 1", "twc 1"}},
        {"a weight-suppressed article: 15 g above the weight itself is the limit",
         {suppressed("s", {minMax(470, 530)}), weight(600), weight(616), simple(Step::Twc)},
         {"add s 1", "weight 600 -> 6", "weight 616 -> 1", "twc 0",
          "error 12 Total weight check failed, deviation from weight range: 1 1= 2=1"}},
        {"after a resume the check passes",
         {add("a", g500), weight(700), simple(Step::Resume), simple(Step::Twc)},
         {"add a 1", "weight 700 -> 1", "resume", "twc 1"}},
    });
}

// Past the cap of the combination search nothing was weighed: the one article
// without a stored weight must not take the weight by elimination either.
TEST_F(SecurityLevelsTest, PastTheCapNoArticleTakesTheWeight)
{
    // Seventeen articles of 390..410 plus u, which has no stored weight, then a change of 5000 g.
    std::vector<Step> steps;
    std::vector<std::string> added;
    for (int i = 10; i < 27; ++i)
    {
        steps.push_back(add("a" + std::to_string(i), g400n));
        added.push_back("add a" + std::to_string(i) + " 1");
    }
    steps.push_back(add("u"));
    added.push_back("add u 1");
    steps.push_back(weight(5000));
    auto expect = [&added](const std::vector<std::string>& tail) {
        std::vector<std::string> lines(added);
        lines.insert(lines.end(), tail.begin(), tail.end());
        return lines;
    };
    // At level 3 the refused search ends in a scan error that names a10, the first article added.
    playPurchases(3, {{"level 3: a scan error", steps,
                       expect({"weight 5000 -> 2",
                               "error 100 Weight difference does not match any scanned article 1=a10 2=4490"})}});
    // The observer would hear of a validated article.
    playPurchases(5, {{"level 5: nothing validated", steps, expect({"weight 5000 -> 1"})}}, "ZK", true);
}

// 13 articles with two ranges each, (400, 10) and (4100, 10), and one without
// a stored weight: their 13-article combination has 8192 range sums, more than
// a range sum may hold, yet it is weighed like every other.
std::vector<Step> thirteenAndOneUnknown(int change, std::vector<std::string>& lines)
{
    std::vector<Step> steps;
    for (int i = 10; i < 23; ++i)
    {
        // Two ranges each give 2^13 = 8192 range sums for the full combination.
        steps.push_back(add("a" + std::to_string(i), {minMax(390, 410), minMax(4090, 4110)}));
        lines.push_back("add a" + std::to_string(i) + " 1");
    }
    steps.push_back(add("u"));
    lines.push_back("add u 1");
    steps.push_back(weight(change));
    return steps;
}

TEST_F(SecurityLevelsTest, EveryCombinationIsWeighed)
{
    // 5200 g is the 13 at 400 g, and no smaller combination: they are validated together.
    std::vector<std::string> lines;
    // 5200 is 13 × 400, and only the 13 together can reach it.
    std::vector<Step> steps = thirteenAndOneUnknown(5200, lines);
    // Validating the 13 notifies the observer before the weight line is logged.
    lines.push_back("observer notifyHandleArticle 13 5200");
    lines.push_back("weight 5200 -> 1");
    playPurchases(5, {{"level 5: the 13 validated", steps, lines}}, "ZK", true);
}

// Level 3 judges an increase by what the search weighed. A refused search
// (past the cap, or out of its budget) concluded nothing: no search with
// widened ranges follows it, and the increase is a scan error naming the
// nearest article by the widened ranges.
TEST_F(SecurityLevelsTest, Level3JudgesOnlyWhatWasWeighed)
{
    const std::vector<WeightRangeMinMax> g900 = {minMax(880, 920)};
    std::vector<std::string> thirteen;
    // 700 g lies outside 390..410 and outside 780..820, so no combination of the 13 holds it and u
    // takes the weight at level 3.
    std::vector<Step> onlyUnknownPutDown = thirteenAndOneUnknown(700, thirteen);
    onlyUnknownPutDown.push_back(handled(700, 700));
    thirteen.push_back("weight 700 -> 5");
    thirteen.push_back("handled 1 u");
    std::vector<Step> tenOf100;
    std::vector<std::string> tenOf100Expected;
    for (int i = 0; i < 10; ++i)
    {
        tenOf100.push_back(add("a" + std::to_string(i), {minMax(90, 110)}));
        tenOf100Expected.push_back("add a" + std::to_string(i) + " 1");
    }
    // Ten articles of 90..110 and a change of 50 g; with a budget of only 8 the search is refused.
    tenOf100.push_back(weight(50));
    tenOf100.push_back(handled(50, 50));
    tenOf100Expected.push_back("weight 50 -> 2");
    tenOf100Expected.push_back("error 100 Weight difference does not match any scanned article 1=a0 2=-15");
    tenOf100Expected.push_back("handled 0");
    const struct
    {
        const char* name;
        uint64_t budget;
        std::vector<Step> steps;
        std::vector<std::string> expected;
    } rows[] = {
        {"no combination of the 13 holds 700 g: the one put down, without a stored weight, takes it",
         SecurityLevelHandlerBase::kCombinationSearchBudget, onlyUnknownPutDown, thirteen},
        {"nothing fits 300 g: the widened range (400, 120) of a holds it",
         SecurityLevelHandlerBase::kCombinationSearchBudget,
         {add("a", g400), add("b", g900), weight(300), handled(300, 300)},
         {"add a 1", "add b 1", "weight 300 -> 5", "handled 1 a"}},
        // Ten articles of (100, 10) and 50 g: 8 steps do not build the search's
        // tables, so it is refused; the widened search would have taken the first.
        {"the search runs out of its budget: no widened search", 8, tenOf100, tenOf100Expected},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        SecurityHarness h(3);
        // The first two rows keep the default budget, and only the last row limits it to 8.
        h.handler->setCombinationSearchBudget(row.budget);
        EXPECT_EQ(row.expected, h.play(row.steps));
    }
}

TEST_F(SecurityLevelsTest, LearningAndStableWeightEntry)
{
    {
        SecurityHarness h(2);
        // y gets a stored weight of 250 in the fake database before the purchase starts.
        h.db.learn("y", 250, 4);
        // x is added with a count of 3 and a weight of 1000, which gives the written 333 per piece
        // (1000 / 3). The second y weighs 1610 − 1300 = 310, which the reset writes out as out of
        // range against the learned 250.
        h.play({add("x", {}, 3), weight(1000), add("y"), weight(1300), add("y"), weight(1610), add("z"),
                weight(1500), weight(1700), add("x"), add("y"), weight(2000)});
        const std::vector<std::string> beforeReset = h.db.writes;
        EXPECT_EQ(std::vector<std::string>{"update x 333"}, beforeReset);
        h.run(simple(Step::Reset));
        EXPECT_EQ((std::vector<std::string>{"update x 333", "outOfRange y 310"}), h.db.writes);

        SecurityLevelHandlerBase::ArticleInfo article;
        article.barcode = "n";
        // A negative weight writes nothing, which the write count of 3 below confirms.
        h.handler->updateWeigthInDataBase(-3, article);
        article.count = 0;
        h.handler->updateWeigthInDataBase(7, article); // count 0 counts as 1
        EXPECT_EQ("update n 7", h.db.writes.back());
        EXPECT_EQ(3u, h.db.writes.size());
    }
    {
        // Differences and removal: 500, 400, -500, -400 at weight 0 with three handled articles.
        SecurityHarness h(2);
        h.db.learn("a", 500, 0);
        h.db.learn("b", 200, 0);
        h.db.learn("c", 200, 0);
        h.play({add("a"), weight(500), handled(), add("b"), add("c"), weight(900), handled(), weight(400),
                weight(0)});
        EXPECT_EQ(3, h.handler->getNbrOfHandledArticles());
        // The weights taken off do not count against the check: 500 + 400 fit (900, 0).
        EXPECT_TRUE(h.handler->performTotalWeightCheck());
        // A stable weight of 0 while handled articles are present is discarded.
        EXPECT_EQ(SecurityReport::Discard, h.handler->notifyStableWeight(0, false, true));
        int w = 0, d = 0;
        // The infeed has no time-out until a nonzero stable weight arrives. After that it reports
        // 8 as the weight and 0 as the difference.
        EXPECT_FALSE(h.handler->notifyInfeedTimedOut(w, d));
        h.handler->notifyStableWeight(8, false, true);
        EXPECT_TRUE(h.handler->notifyInfeedTimedOut(w, d));
        EXPECT_EQ(8, w);
        EXPECT_EQ(0, d);
        h.handler->setArticlesSum(100);
        // With a sum of 100, 105 lies within the margin and returns 0, while 106 and 94 return
        // their full signed difference.
        EXPECT_EQ(0, h.handler->checkArticlesSum(105));
        EXPECT_EQ(6, h.handler->checkArticlesSum(106));
        EXPECT_EQ(-6, h.handler->checkArticlesSum(94));
    }
    // Division rounds half away from zero, so -7 / 2 gives -4 and 7 / 2 gives 4. A count of
    // 4000000000 gives 0.
    EXPECT_EQ(-4, SecurityLevelHandlerBase::calculateWeightPerPc(-7, 2));
    EXPECT_EQ(4, SecurityLevelHandlerBase::calculateWeightPerPc(7, 2));
    EXPECT_EQ(0, SecurityLevelHandlerBase::calculateWeightPerPc(7, 4000000000u));
}

TEST_F(SecurityLevelsTest, IntakeAndMatching)
{
    SecurityHarness h(6);
    h.db.learn("250", 250, 4);
    ValidArticleType zero;
    zero.barcode = "250";
    zero.count = 0;
    // A count of 0 and a count of 4000000000 are both accepted. The larger count makes the range
    // text saturate at the int maximum.
    EXPECT_TRUE(h.handler->addArticle(zero));
    ValidArticleType many;
    many.barcode = "250";
    many.count = 4000000000u;
    EXPECT_TRUE(h.handler->addArticle(many));
    const std::list<SecurityLevelHandlerBase::ArticleInfo> waiting = h.handler->getUnhandledArticles();
    EXPECT_EQ("(250, 12)", WeightDatabaseLogic::rangesText(waiting.front().weightRanges));
    EXPECT_EQ("(2147483647, 758947)", WeightDatabaseLogic::rangesText(waiting.back().weightRanges));

    // An inverted POS range fits only its minimum.
    SecurityHarness inverted(6);
    inverted.run(add("i", {minMax(101, 100)}));
    inverted.run(add("j", {minMax(5000, 5010)}));
    // i fits only its minimum of 101, so 200 fails because it would need j at about 5000 g.
    EXPECT_FALSE(inverted.handler->checkArticles(200, true));
    EXPECT_TRUE(inverted.handler->checkArticles(101, true));
    SecurityHarness upsideDown(6);
    upsideDown.run(add("k", {minMax(110, 100)}));
    EXPECT_FALSE(upsideDown.handler->checkArticles(105, true));
    EXPECT_TRUE(upsideDown.handler->checkArticles(110, true));

    // Weight-priced with count 2 is refused and reported at the next purge.
    ValidArticleType priced;
    priced.barcode = "p";
    priced.weightPriced = true;
    priced.count = 2;
    EXPECT_FALSE(h.handler->addArticle(priced));
    std::list<std::string> barcodes;
    EXPECT_TRUE(h.handler->purgeArticles(barcodes));
    EXPECT_EQ(std::list<std::string>{"p"}, barcodes);

    // Matching order: {a, b} before {d}.
    SecurityHarness m(2);
    // The exact weights are 100, 200 and 300, so 300 fits both {a, b} and {d}. The two-article set
    // is reported.
    std::vector<SecurityLevelHandlerBase::ArticleInfo> candidates(3);
    candidates[0].barcode = "a";
    candidates[0].weightRanges = {WeightToleranceType{100, 0}};
    candidates[1].barcode = "b";
    candidates[1].weightRanges = {WeightToleranceType{200, 0}};
    candidates[2].barcode = "d";
    candidates[2].weightRanges = {WeightToleranceType{300, 0}};
    std::vector<SecurityLevelHandlerBase::ArticleInfo> matched;
    std::vector<WeightToleranceType> fitting;
    m.handler->getArticlesMatchingWeight(300, candidates, nullptr, matched, fitting, false);
    ASSERT_EQ(2u, matched.size());
    EXPECT_EQ("b", matched[1].barcode);
    // More than 16 ranged candidates: no match, even for an exact single fit.
    std::vector<SecurityLevelHandlerBase::ArticleInfo> seventeen(17, candidates[0]);
    matched.clear();
    m.handler->getArticlesMatchingWeight(100, seventeen, nullptr, matched, fitting, false);
    EXPECT_TRUE(matched.empty());
    std::string nearest;
    int difference = 0;
    SecurityLevelHandlerBase::ArticleInfo gaps;
    gaps.barcode = "g";
    // The ranges are 90..110 and 280..320. 200 is nearer the second one, so the difference is 200
    // − 280 = -80.
    gaps.weightRanges = {WeightToleranceType{100, 10}, WeightToleranceType{300, 20}};
    m.handler->getNearestArticleAndWeightRangeDifference(200, {gaps}, nearest, difference);
    EXPECT_EQ("g", nearest);
    EXPECT_EQ(-80, difference);
}

TEST_F(SecurityLevelsTest, DoubleScanProtection)
{
    FakeConfigurationInterface config;
    // The protection window is 500 ms, and levels 0, 5 and 6 are each checked against the same
    // script.
    config.set("FLOW", "DOUBLE_SCAN_PROTECTION_TIMEOUT_MS", "500");
    Step priced = addFlags("p", false, false, false, 480);
    priced.weightPriced = true;
    Step otherWeight = priced;
    otherWeight.weight = 490;
    for (int level : {0, 5, 6})
    {
        SCOPED_TRACE(level);
        SecurityHarness h(level, "ZK", false, &config);
        h.clock->utcOffset = -3600LL * 1000000; // a wall clock step changes nothing
        // A repeat of a at 499 ms is refused and one at 500 ms is accepted. The last four lines
        // pin the results for weight-priced p at 480 g and at 490 g, before and after a 5000 ms
        // advance.
        EXPECT_EQ((std::vector<std::string>{"add a 1", "add a 0", "add a 1", "add p 1", "add p 0", "add p 0",
                                            "add p 1"}),
                  h.play({add("a"), simple(Step::Advance, 499), add("a"), simple(Step::Advance, 1), add("a"), priced,
                          otherWeight, simple(Step::Advance, 5000), priced, otherWeight}));
    }
}

// The configuration folder holds BagsEAN.txt.
class FolderConfiguration : public FakeConfigurationInterface
{
public:
    // Returns the folder set by the test, so the handler reads BagsEAN.txt from that temporary
    // folder.
    std::string getConfigDirectory() override { return folder; }
    std::string folder;
};

TEST_F(SecurityLevelsTest, BagBarcodes)
{
    const boost::filesystem::path dir =
        boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("sco-bags-%%%%-%%%%");
    boost::filesystem::create_directories(dir);
    {
        // The file is written in binary with CRLF line ends, and it includes the line "0" and an
        // empty line.
        std::ofstream file((dir / "BagsEAN.txt").string(), std::ios::binary);
        file << "BAGF\r\n0\r\n0BAGZ\r\n\r\nAFTER\r\n";
    }
    FolderConfiguration config;
    config.folder = dir.string();
    config.set("FLOW", "BAG_EAN_1", "");
    config.set("FLOW", "BAG_EAN_2", "BAG2");
    config.set("FLOW", "BAG_EAN_4", "BAG4");
    SecurityHarness h(2, "ZK", false, &config);
    // "0" is a bag; an empty barcode is not.
    h.play({add("BAG2"), add("BAGF"), add("BAGZ"), add("0"), add(""), add("BAG4"), add("AFTER"), ticks(16)});
    // At tick 16 only the empty barcode, BAG4 and AFTER are purged; the other four added barcodes
    // are not.
    EXPECT_EQ("tick 16 -> 7 purge  purge BAG4 purge AFTER", h.lines.back());
    boost::filesystem::remove_all(dir);

    FakeConfigurationInterface none; // no folder: ../cfg/, which the test run has not
    SecurityHarness missing(2, "ZK", false, &none);
    // init still succeeds when the bag file cannot be found.
    EXPECT_TRUE(missing.handler->init(missing.dbLogic, &none));
}

} // namespace
