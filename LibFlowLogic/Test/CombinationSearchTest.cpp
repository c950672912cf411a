// The combination search against a plain exhaustive one: every combination in
// counter order, each with its whole range sum built afresh.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_int_distribution.hpp>

#include "LibFlowLogic/Source/WeightSecurityLogic/WeightCombinationSearch.h"
#include "LibFlowLogic/Test/SurveyBasket.h"
#include "LibFlowLogic/Test/WeightSecurityTestSupport.h"

using namespace zarn::sco;
using namespace zarn::sco::test;

namespace {

typedef SecurityLevelHandlerBase::ArticleInfo Article;

class CombinationSearchTest : public WeightSecurityTest
{
};

// The ranges of a basket as the search takes them.
std::vector<const std::vector<WeightToleranceType>*> pointers(const std::vector<std::vector<WeightToleranceType>>& basket)
{
    std::vector<const std::vector<WeightToleranceType>*> ranges;
    for (const std::vector<WeightToleranceType>& given : basket)
    {
        ranges.push_back(&given);
    }
    return ranges;
}

struct Answer
{
    std::vector<std::string> matched;
    std::vector<WeightToleranceType> fitting;
    bool skipped = false;  // a fit lacked mustMatch
    bool laterFit = false; // another combination after the match fits too
};

// The range sum of the members, folded in their order, one range per member.
std::vector<WeightToleranceType> rangeSum(WeightDatabaseLogic& logic, const std::vector<const Article*>& members)
{
    std::vector<WeightToleranceType> sum;
    std::vector<WeightToleranceType> next;
    for (const Article* article : members)
    {
        if (sum.empty())
        {
            sum = article->weightRanges;
            continue;
        }
        next.clear();
        next.reserve(sum.size() * article->weightRanges.size());
        for (const WeightToleranceType& range : article->weightRanges)
        {
            for (const WeightToleranceType& e : sum)
            {
                WeightToleranceType added;
                added.average = WeightDatabaseLogic::saturate(static_cast<int64_t>(e.average) + range.average);
                added.tolerance = logic.combineTolerances(e.tolerance, range.tolerance, true);
                next.push_back(added);
            }
        }
        sum.swap(next);
    }
    return sum;
}

// The matching of several candidates, exhaustive and without any limit on the sums.
// findLaterFit: look on a little to tell whether a later combination fits too.
Answer referenceMatch(WeightDatabaseLogic& logic, int weight, const std::vector<Article>& candidates,
                      const Article* mustMatch, bool upperLimitOnly, bool findLaterFit)
{
    Answer answer;
    if (candidates.size() == 1)
    {
        // One candidate is weighed alone, whatever mustMatch says.
        const Article& only = candidates.front();
        int deviation = 0;
        if (!only.weightRanges.empty() && !only.weightSuppress)
        {
            logic.getFittingWeightRanges(weight, only.weightRanges, answer.fitting, deviation, upperLimitOnly);
        }
        if (only.weightRanges.empty() || only.weightSuppress || !answer.fitting.empty())
        {
            answer.matched.push_back(only.barcode);
        }
        return answer;
    }
    std::vector<const Article*> ranged;
    std::vector<const Article*> unranged;
    for (const Article& article : candidates)
    {
        if (article.weightRanges.empty())
        {
            unranged.push_back(&article);
            continue;
        }
        ranged.push_back(&article);
        if (article.weightSuppress)
        {
            unranged.push_back(&article);
        }
    }
    uint32_t laterLimit = 0;
    for (uint32_t c = 1; c < (1u << ranged.size()) && (answer.matched.empty() || c < laterLimit); ++c)
    {
        std::vector<const Article*> members;
        bool holdsMustMatch = mustMatch == nullptr;
        for (std::size_t i = 0; i < ranged.size(); ++i)
        {
            if ((c >> i) & 1u)
            {
                members.push_back(ranged[i]);
                holdsMustMatch = holdsMustMatch || *ranged[i] == *mustMatch;
            }
        }
        std::vector<WeightToleranceType> fitting;
        int deviation = 0;
        logic.getFittingWeightRanges(weight, rangeSum(logic, members), fitting, deviation, upperLimitOnly);
        if (fitting.empty())
        {
            continue;
        }
        if (!answer.matched.empty())
        {
            answer.laterFit = true; // only asked whether another combination fits
            return answer;
        }
        if (holdsMustMatch)
        {
            for (const Article* member : members)
            {
                answer.matched.push_back(member->barcode);
            }
            answer.fitting = fitting;
            if (!findLaterFit)
            {
                return answer;
            }
            laterLimit = c + 256; // a look at the next combinations
            continue;
        }
        answer.skipped = true;
    }
    if (!answer.matched.empty())
    {
        return answer;
    }
    if (!answer.skipped && unranged.size() == 1 && (mustMatch == nullptr || *unranged.front() == *mustMatch))
    {
        answer.matched.push_back(unranged.front()->barcode);
    }
    return answer;
}

// The exhaustive search for baskets past 12 articles. Every combination in
// counter order and every range sum of it, folded as the range sum folds; a
// partial choice is given up only when even its widest completion misses the
// weight (a fold adds at most the member's tolerance, sqrt(a^2 + b^2) <= a + b),
// and equal partial sums are folded on once.
struct Completion
{
    std::vector<int64_t> least;  // [j]: least sum of averages of members j..
    std::vector<int64_t> most;   // [j]: largest
    std::vector<int64_t> widest; // [j]: sum of the largest tolerances
};

Completion completion(const std::vector<const Article*>& members)
{
    const std::size_t k = members.size();
    Completion c;
    c.least.assign(k + 1, 0);
    c.most.assign(k + 1, 0);
    c.widest.assign(k + 1, 0);
    for (std::size_t j = k; j-- > 0;)
    {
        int64_t low = std::numeric_limits<int64_t>::max();
        int64_t high = std::numeric_limits<int64_t>::min();
        int64_t wide = 0;
        for (const WeightToleranceType& range : members[j]->weightRanges)
        {
            low = std::min<int64_t>(low, range.average);
            high = std::max<int64_t>(high, range.average);
            wide = std::max<int64_t>(wide, std::max(0, range.tolerance));
        }
        c.least[j] = c.least[j + 1] + low;
        c.most[j] = c.most[j + 1] + high;
        c.widest[j] = c.widest[j + 1] + wide;
    }
    return c;
}

bool holds(int weight, int64_t average, int64_t tolerance, bool upperLimitOnly)
{
    tolerance = std::max<int64_t>(0, tolerance);
    return weight <= average + tolerance && (upperLimitOnly || weight >= average - tolerance);
}

bool someSumFits(WeightDatabaseLogic& logic, int weight, const std::vector<const Article*>& members,
                 bool upperLimitOnly)
{
    const Completion c = completion(members);
    // Members 0..j-1 folded: (sum of averages, tolerance).
    std::vector<std::pair<int32_t, int32_t>> folded;
    std::vector<std::pair<int32_t, int32_t>> next;
    for (std::size_t j = 0; j < members.size(); ++j)
    {
        next.clear();
        for (const WeightToleranceType& range : members[j]->weightRanges)
        {
            const auto add = [&](int32_t average, int32_t tolerance) {
                const int64_t wide = std::max(0, tolerance) + c.widest[j + 1];
                if (weight <= average + c.most[j + 1] + wide &&
                    (upperLimitOnly || weight >= average + c.least[j + 1] - wide))
                {
                    next.emplace_back(average, tolerance);
                }
            };
            if (j == 0)
            {
                add(range.average, range.tolerance);
                continue;
            }
            for (const auto& state : folded)
            {
                add(WeightDatabaseLogic::saturate(static_cast<int64_t>(state.first) + range.average),
                    logic.combineTolerances(state.second, range.tolerance, true));
            }
        }
        std::sort(next.begin(), next.end());
        next.erase(std::unique(next.begin(), next.end()), next.end());
        folded.swap(next);
    }
    for (const auto& state : folded)
    {
        if (holds(weight, state.first, state.second, upperLimitOnly))
        {
            return true;
        }
    }
    return false;
}

// The sums of the members that hold the weight, in the range sum's order (the
// last member's range varies slowest), the first limit of them.
void fittingSums(WeightDatabaseLogic& logic, int weight, const std::vector<const Article*>& members,
                 bool upperLimitOnly, std::size_t limit, std::vector<WeightToleranceType>& fitting)
{
    const std::size_t k = members.size();
    // Members below j, as a completion of the upper ones chosen.
    std::vector<int64_t> least(k + 1, 0), most(k + 1, 0), widest(k + 1, 0);
    const Completion all = completion(members);
    for (std::size_t j = 1; j <= k; ++j)
    {
        least[j] = all.least[0] - all.least[j];
        most[j] = all.most[0] - all.most[j];
        widest[j] = all.widest[0] - all.widest[j];
    }
    std::vector<std::size_t> choice(k, 0);
    std::function<bool(std::size_t, int64_t, int64_t)> collect = [&](std::size_t j, int64_t average,
                                                                      int64_t tolerances) {
        const Article& member = *members[j - 1];
        for (std::size_t r = 0; r < member.weightRanges.size(); ++r)
        {
            const WeightToleranceType& range = member.weightRanges[r];
            choice[j - 1] = r;
            const int64_t upper = average + range.average;
            const int64_t wide = tolerances + std::max(0, range.tolerance) + widest[j - 1];
            if (weight > upper + most[j - 1] + wide || (!upperLimitOnly && weight < upper + least[j - 1] - wide))
            {
                continue;
            }
            if (j > 1)
            {
                if (collect(j - 1, upper, tolerances + std::max(0, range.tolerance)))
                {
                    return true;
                }
                continue;
            }
            WeightToleranceType sum = members[0]->weightRanges[choice[0]];
            for (std::size_t m = 1; m < k; ++m)
            {
                const WeightToleranceType& next = members[m]->weightRanges[choice[m]];
                sum.tolerance = logic.combineTolerances(sum.tolerance, next.tolerance, true);
                sum.average = WeightDatabaseLogic::saturate(static_cast<int64_t>(sum.average) + next.average);
            }
            if (holds(weight, sum.average, sum.tolerance, upperLimitOnly))
            {
                fitting.push_back(sum);
                if (fitting.size() >= limit)
                {
                    return true;
                }
            }
        }
        return false;
    };
    if (k > 0)
    {
        collect(k, 0, 0);
    }
}

Answer exhaustiveMatch(WeightDatabaseLogic& logic, int weight, const std::vector<Article>& candidates,
                       const Article* mustMatch, bool upperLimitOnly)
{
    if (candidates.size() == 1)
    {
        return referenceMatch(logic, weight, candidates, mustMatch, upperLimitOnly, false);
    }
    Answer answer;
    std::vector<const Article*> ranged;
    std::vector<const Article*> unranged;
    for (const Article& article : candidates)
    {
        if (article.weightRanges.empty())
        {
            unranged.push_back(&article);
            continue;
        }
        ranged.push_back(&article);
        if (article.weightSuppress)
        {
            unranged.push_back(&article);
        }
    }
    for (uint32_t c = 1; c < (1u << ranged.size()); ++c)
    {
        std::vector<const Article*> members;
        bool holdsMustMatch = mustMatch == nullptr;
        for (std::size_t i = 0; i < ranged.size(); ++i)
        {
            if ((c >> i) & 1u)
            {
                members.push_back(ranged[i]);
                holdsMustMatch = holdsMustMatch || *ranged[i] == *mustMatch;
            }
        }
        if (!someSumFits(logic, weight, members, upperLimitOnly))
        {
            continue;
        }
        if (!holdsMustMatch)
        {
            answer.skipped = true;
            continue;
        }
        for (const Article* member : members)
        {
            answer.matched.push_back(member->barcode);
        }
        fittingSums(logic, weight, members, upperLimitOnly, WeightDatabaseLogic::kMaxRangeSums + 1, answer.fitting);
        return answer;
    }
    if (!answer.skipped && unranged.size() == 1 && (mustMatch == nullptr || *unranged.front() == *mustMatch))
    {
        answer.matched.push_back(unranged.front()->barcode);
    }
    return answer;
}

std::string text(const std::vector<std::string>& barcodes)
{
    std::string joined;
    for (const std::string& barcode : barcodes)
    {
        joined += (joined.empty() ? "" : " ") + barcode;
    }
    return joined;
}

// The barcodes of the articles a search matched, as text() joins them.
std::string text(const std::vector<Article>& articles)
{
    std::vector<std::string> barcodes;
    for (const Article& article : articles)
    {
        barcodes.push_back(article.barcode);
    }
    return text(barcodes);
}

// Random baskets of up to 12 articles of 1 to 3 ranges (some without ranges,
// some weight-suppressed), weights drawn from a small pool so that several
// combinations often fit the same weight; the weight fits a random
// combination, lies near one, or lies outside every sum.
TEST_F(CombinationSearchTest, TheSameAnswersAsTheExhaustiveSearch)
{
    SecurityHarness h(6);
    WeightDatabaseLogic& logic = *h.dbLogic;
    boost::random::mt19937 random(20261214u);
    auto draw = [&random](int low, int high) { return boost::random::uniform_int_distribution<int>(low, high)(random); };
    const int pool[] = {120, 250, 250, 400, 500, 500, 750, 1000, 1250, 2000};
    int fits = 0, severalFit = 0, fitsWithMustMatch = 0, skippedForMustMatch = 0, byElimination = 0, none = 0,
        fittingRanges = 0;
    for (int basket = 0; basket < 2000; ++basket)
    {
        SCOPED_TRACE("basket " + std::to_string(basket));
        // The exhaustive search doubles its time with each article or more: large baskets are fewer.
        std::vector<Article> candidates(draw(0, 23) == 0 ? draw(8, 12) : draw(0, 7));
        for (std::size_t i = 0; i < candidates.size(); ++i)
        {
            Article& article = candidates[i];
            article.barcode = "a" + std::to_string(i);
            if (draw(0, 11) == 0)
            {
                continue; // no stored weight
            }
            article.weightSuppress = draw(0, 15) == 0;
            const int base = pool[draw(0, 9)];
            const int ranges = draw(1, 3);
            for (int r = 0; r < ranges; ++r)
            {
                // Learnt weights of one article lie near each other, or a pack apart.
                const int average = draw(0, 3) == 0 ? base * draw(2, 3) : base + draw(-base / 10, base / 10);
                article.weightRanges.push_back(WeightToleranceType{average, draw(0, 4) == 0 ? 0 : draw(1, 60)});
            }
        }
        int weight = 0;
        int heaviest = 0;
        for (const Article& article : candidates)
        {
            for (const WeightToleranceType& range : article.weightRanges)
            {
                heaviest += range.average;
            }
        }
        const int kind = draw(0, 19) < 12 ? draw(0, 1) : draw(0, 19) < 7 ? 2 : 3;
        if (kind <= 1 && !candidates.empty())
        {
            // Inside (or, for kind 1, near) the sum of a random combination.
            std::vector<const Article*> members;
            for (const Article& article : candidates)
            {
                if (!article.weightRanges.empty() && draw(0, 1) == 1)
                {
                    members.push_back(&article);
                }
            }
            const std::vector<WeightToleranceType> sum = rangeSum(logic, members);
            if (!sum.empty())
            {
                const WeightToleranceType& range = sum[draw(0, static_cast<int>(sum.size()) - 1)];
                weight = range.average + draw(-range.tolerance, range.tolerance) + (kind == 1 ? draw(-80, 80) : 0);
            }
        }
        else if (kind == 2)
        {
            weight = draw(1, 100); // below nearly every range
        }
        else
        {
            weight = draw(1, heaviest + 100);
        }
        Article stranger;
        stranger.barcode = "s";
        const Article* mustMatch = nullptr;
        const int must = draw(0, 5);
        if (must == 1)
        {
            mustMatch = &stranger;
        }
        else if (must >= 2 && !candidates.empty())
        {
            mustMatch = &candidates[draw(0, static_cast<int>(candidates.size()) - 1)];
        }
        const bool upperLimitOnly = draw(0, 3) == 0;

        const Answer expected = referenceMatch(logic, weight, candidates, mustMatch, upperLimitOnly, true);
        // The exhaustive search of the large baskets agrees with the plain one.
        const Answer exhaustive = exhaustiveMatch(logic, weight, candidates, mustMatch, upperLimitOnly);
        ASSERT_EQ(text(expected.matched), text(exhaustive.matched));
        ASSERT_EQ(WeightDatabaseLogic::rangesText(expected.fitting), WeightDatabaseLogic::rangesText(exhaustive.fitting));
        std::vector<Article> matched;
        std::vector<WeightToleranceType> fitting;
        const SecurityLevelHandlerBase::CombinationSearch search =
            h.handler->getArticlesMatchingWeight(weight, candidates, mustMatch, matched, fitting, upperLimitOnly);
        ASSERT_EQ(text(expected.matched), text(matched))
            << "weight " << weight << (upperLimitOnly ? " upper limit only" : "")
            << (mustMatch != nullptr ? " must match " + mustMatch->barcode : "");
        EXPECT_NE(SecurityLevelHandlerBase::CombinationSearch::Refused, search);
        const std::size_t handedOn = std::min(expected.fitting.size(), WeightDatabaseLogic::kMaxRangeSums + 1);
        ASSERT_EQ(WeightDatabaseLogic::rangesText(std::vector<WeightToleranceType>(
                      expected.fitting.begin(), expected.fitting.begin() + handedOn)),
                  WeightDatabaseLogic::rangesText(fitting));

        const bool weighed = !expected.fitting.empty() && candidates.size() >= 2;
        fits += weighed ? 1 : 0;
        severalFit += weighed && expected.laterFit ? 1 : 0;
        fitsWithMustMatch += weighed && mustMatch != nullptr ? 1 : 0;
        skippedForMustMatch += expected.skipped && expected.fitting.empty() ? 1 : 0;
        byElimination += candidates.size() >= 2 && expected.fitting.empty() && !expected.matched.empty() ? 1 : 0;
        none += expected.matched.empty() ? 1 : 0;
        fittingRanges += expected.fitting.size() > 1 ? 1 : 0;
    }
    std::printf("fits %d, several fit %d, with mustMatch %d, skipped for mustMatch %d, by elimination %d, none %d, "
                "several fitting ranges %d\n",
                fits, severalFit, fitsWithMustMatch, skippedForMustMatch, byElimination, none, fittingRanges);
    // The baskets reach every way the search can end.
    EXPECT_GT(fits, 400);
    EXPECT_GT(severalFit, 300);
    EXPECT_GT(fitsWithMustMatch, 300);
    EXPECT_GT(skippedForMustMatch, 150);
    EXPECT_GT(byElimination, 25);
    EXPECT_GT(none, 500);
    EXPECT_GT(fittingRanges, 200);
}

// A basket as a station sees it: articles of 50 g to 1.5 kg with three
// learnt weights each, a few per cent apart. A mature range is narrow; a young
// one is as wide as the weight database makes a barcode's first range (a fifth
// of the weight as deviation, times the factor 3).
template <typename Draw>
std::vector<Article> realisticBasket(Draw& draw, int articles)
{
    std::vector<Article> basket(articles);
    for (int i = 0; i < articles; ++i)
    {
        Article& article = basket[i];
        article.barcode = "r" + std::to_string(i);
        const int base = draw(50, 1500);
        for (int r = 0; r < 3; ++r)
        {
            const int average = base + base * draw(-40, 40) / 1000;
            const bool young = draw(0, 2) == 0;
            const int deviation = young ? std::max(6, (average + 4) / 5) : std::max(1, average * draw(5, 20) / 1000);
            article.weightRanges.push_back(WeightToleranceType{average, 3 * deviation});
        }
    }
    return basket;
}

// One random range sum of a random combination of the basket.
template <typename Draw>
bool randomSum(WeightDatabaseLogic& logic, Draw& draw, const std::vector<Article>& basket, WeightToleranceType& sum)
{
    bool first = true;
    for (const Article& article : basket)
    {
        if (article.weightRanges.empty() || draw(0, 1) == 0)
        {
            continue;
        }
        const WeightToleranceType& range =
            article.weightRanges[draw(0, static_cast<int>(article.weightRanges.size()) - 1)];
        if (first)
        {
            sum = range;
            first = false;
            continue;
        }
        sum.tolerance = logic.combineTolerances(sum.tolerance, range.tolerance, true);
        sum.average = WeightDatabaseLogic::saturate(static_cast<int64_t>(sum.average) + range.average);
    }
    return !first;
}

// The large baskets' models, in the order their baskets are drawn.
enum class LargeModel
{
    Mixed,    // 13 to 16 articles of 1 to 3 ranges, some without ranges or weight-suppressed
    Ranged16, // exactly 16 ranged candidates
    Realistic // 16 articles of three learnt ranges, mature and young
};

struct LargeBasket
{
    std::vector<Article> candidates;
    int kind;      // 0 inside a sum, 1 near one, 2 between sums
    int weight;
    int mustMatch; // index into candidates, or -1
    bool upperLimitOnly;
};

// Every model's baskets come from one sequence of draws, the same whichever
// model's test asks, so each test keeps its baskets when another changes.
std::vector<LargeBasket> drawLargeBaskets(WeightDatabaseLogic& logic, LargeModel wanted)
{
    boost::random::mt19937 random(20261215u);
    auto draw = [&random](int low, int high) { return boost::random::uniform_int_distribution<int>(low, high)(random); };
    const int pool[] = {120, 250, 250, 400, 500, 500, 750, 1000, 1250, 2000};
    const struct
    {
        LargeModel model;
        int baskets;
    } models[] = {{LargeModel::Mixed, 60}, {LargeModel::Ranged16, 60}, {LargeModel::Realistic, 30}};
    std::vector<LargeBasket> result;
    for (const auto& model : models)
    {
        for (int basket = 0; basket < model.baskets; ++basket)
        {
            LargeBasket drawn;
            std::vector<Article>& candidates = drawn.candidates;
            if (model.model == LargeModel::Realistic)
            {
                candidates = realisticBasket(draw, 16);
            }
            else
            {
                candidates.resize(model.model == LargeModel::Ranged16 ? 16 : draw(13, 16));
                for (std::size_t i = 0; i < candidates.size(); ++i)
                {
                    Article& article = candidates[i];
                    article.barcode = "a" + std::to_string(i);
                    if (model.model == LargeModel::Mixed && draw(0, 11) == 0)
                    {
                        continue; // no stored weight
                    }
                    article.weightSuppress = model.model == LargeModel::Mixed && draw(0, 15) == 0;
                    const int base = pool[draw(0, 9)];
                    const int ranges = draw(1, 3);
                    for (int r = 0; r < ranges; ++r)
                    {
                        const int average = draw(0, 3) == 0 ? base * draw(2, 3) : base + draw(-base / 10, base / 10);
                        article.weightRanges.push_back(WeightToleranceType{average, draw(0, 4) == 0 ? 0 : draw(1, 60)});
                    }
                }
            }
            int heaviest = 0;
            for (const Article& article : candidates)
            {
                for (const WeightToleranceType& range : article.weightRanges)
                {
                    heaviest += range.average;
                }
            }
            // Inside a sum, near one, or between sums: among the few light sums of
            // the pool's articles, or over the realistic ones' sums.
            drawn.kind = draw(0, 2);
            drawn.weight = model.model == LargeModel::Realistic ? draw(1, heaviest / 2) : draw(1, 600);
            WeightToleranceType sum;
            if (drawn.kind < 2 && randomSum(logic, draw, candidates, sum))
            {
                drawn.weight = sum.average + draw(-sum.tolerance, sum.tolerance) +
                               (drawn.kind == 1 ? (draw(0, 1) == 0 ? -1 : 1) * (sum.tolerance + draw(1, 40)) : 0);
            }
            drawn.mustMatch = draw(0, 5) == 0 ? draw(0, static_cast<int>(candidates.size()) - 1) : -1;
            drawn.upperLimitOnly = draw(0, 7) == 0;
            if (model.model == wanted)
            {
                result.push_back(std::move(drawn));
            }
        }
    }
    return result;
}

// Baskets of 13 to 16 articles, as many as the cap admits: the same answers as
// the exhaustive search, and never a refusal.
void checkLargeBaskets(LargeModel model, const char* name)
{
    SecurityHarness h(6);
    WeightDatabaseLogic& logic = *h.dbLogic;
    const std::vector<LargeBasket> baskets = drawLargeBaskets(logic, model);
    const int count = static_cast<int>(baskets.size());
    int fits = 0, none = 0, between = 0, byElimination = 0;
    for (int basket = 0; basket < count; ++basket)
    {
        SCOPED_TRACE(std::string(name) + " basket " + std::to_string(basket));
        const std::vector<Article>& candidates = baskets[basket].candidates;
        const int weight = baskets[basket].weight;
        const int kind = baskets[basket].kind;
        const Article* mustMatch = baskets[basket].mustMatch >= 0 ? &candidates[baskets[basket].mustMatch] : nullptr;
        const bool upperLimitOnly = baskets[basket].upperLimitOnly;

        const Answer expected = exhaustiveMatch(logic, weight, candidates, mustMatch, upperLimitOnly);
        std::vector<Article> matched;
        std::vector<WeightToleranceType> fitting;
        const SecurityLevelHandlerBase::CombinationSearch search =
            h.handler->getArticlesMatchingWeight(weight, candidates, mustMatch, matched, fitting, upperLimitOnly);
        ASSERT_NE(SecurityLevelHandlerBase::CombinationSearch::Refused, search) << "weight " << weight;
        ASSERT_EQ(text(expected.matched), text(matched))
            << "weight " << weight << (upperLimitOnly ? " upper limit only" : "")
            << (mustMatch != nullptr ? " must match " + mustMatch->barcode : "");
        ASSERT_EQ(WeightDatabaseLogic::rangesText(expected.fitting), WeightDatabaseLogic::rangesText(fitting));
        // The tables alone answer as the search with its first try by bounds.
        std::vector<const std::vector<WeightToleranceType>*> ranges;
        std::vector<bool> required;
        for (const Article& article : candidates)
        {
            ranges.push_back(&article.weightRanges);
            required.push_back(mustMatch != nullptr && article == *mustMatch);
        }
        if (mustMatch == nullptr)
        {
            required.clear();
        }
        const auto direct = [&](uint64_t firstTryBudget) {
            WeightCombinationSearch search(logic, ranges, weight, upperLimitOnly,
                                           SecurityLevelHandlerBase::kCombinationSearchBudget, firstTryBudget);
            std::vector<std::size_t> members, other;
            std::vector<WeightToleranceType> sums;
            const WeightCombinationSearch::Outcome outcome = search.find(required, members, sums, other);
            std::string answer = std::to_string(static_cast<int>(outcome)) + " members";
            for (std::size_t k : members)
            {
                answer += " " + std::to_string(k);
            }
            answer += " without required";
            for (std::size_t k : other)
            {
                answer += " " + std::to_string(k);
            }
            return answer + " sums " + WeightDatabaseLogic::rangesText(sums);
        };
        ASSERT_EQ(direct(WeightCombinationSearch::kFirstTryBudget), direct(0));
        fits += !expected.fitting.empty() ? 1 : 0;
        none += expected.matched.empty() ? 1 : 0;
        between += expected.matched.empty() && kind == 2 ? 1 : 0;
        byElimination += expected.fitting.empty() && !expected.matched.empty() ? 1 : 0;
    }
    std::printf("%s: fits %d, none %d (between sums %d), by elimination %d\n", name, fits, none, between,
                byElimination);
    EXPECT_GT(fits, count / 4) << name;
    EXPECT_GT(none, 0) << name;
}

// Each model in a test of its own: the exhaustive reference takes minutes on
// a loaded machine, and three tests share it out among the cores.
TEST_F(CombinationSearchTest, LargeMixedBasketsAsTheExhaustiveSearch)
{
    checkLargeBaskets(LargeModel::Mixed, "mixed");
}

TEST_F(CombinationSearchTest, Large16RangedBasketsAsTheExhaustiveSearch)
{
    checkLargeBaskets(LargeModel::Ranged16, "16 ranged");
}

TEST_F(CombinationSearchTest, LargeRealisticBasketsAsTheExhaustiveSearch)
{
    checkLargeBaskets(LargeModel::Realistic, "realistic 16 x 3");
}

// One article far from 15 near-equal ones whose ranges differ in tolerance:
// the bounds cannot tell the choices of tolerances apart, and the search as
// it was gave up on this honest weight after its budget.
TEST_F(CombinationSearchTest, NearEqualArticlesBesideAFarOne)
{
    SecurityHarness h(6);
    WeightDatabaseLogic& logic = *h.dbLogic;
    std::vector<Article> candidates(16);
    for (int i = 0; i < 15; ++i)
    {
        candidates[i].barcode = "n" + std::to_string(i);
        candidates[i].weightRanges = {WeightToleranceType{100 + i % 2, 3 * (1 + i % 5)},
                                      WeightToleranceType{101, 3 * (2 + i % 7)},
                                      WeightToleranceType{102 - (i % 3 == 0 ? 1 : 0), 3 * (3 + i % 4)}};
    }
    candidates[15].barcode = "far";
    candidates[15].weightRanges = {WeightToleranceType{3000, 6}, WeightToleranceType{6000, 6}};
    const Answer expected = exhaustiveMatch(logic, 4280, candidates, nullptr, false);
    ASSERT_FALSE(expected.fitting.empty());
    std::vector<Article> matched;
    std::vector<WeightToleranceType> fitting;
    EXPECT_EQ(SecurityLevelHandlerBase::CombinationSearch::Fit,
              h.handler->getArticlesMatchingWeight(4280, candidates, nullptr, matched, fitting, false));
    EXPECT_EQ(text(expected.matched), text(matched));
    EXPECT_EQ(WeightDatabaseLogic::rangesText(expected.fitting), WeightDatabaseLogic::rangesText(fitting));
}

// Weights at the very edge of a sum's folded tolerance, where the rounding of
// each fold, not the Euclidean sum of the tolerances, decides: on the edge,
// one gram past it, and at the Euclidean edge, which lies some grams off.
// Every sum lies a kilogram or more from every other (two ranges per article,
// binary steps apart), so only the sum chosen can hold such a weight. The
// tables alone (no first try) answer as the exhaustive search.
TEST_F(CombinationSearchTest, TheEdgesOfTheFoldedToleranceAsTheExhaustiveSearch)
{
    SecurityHarness h(6);
    WeightDatabaseLogic& logic = *h.dbLogic;
    boost::random::mt19937 random(20261216u);
    auto draw = [&random](int low, int high) { return boost::random::uniform_int_distribution<int>(low, high)(random); };
    const int factor = static_cast<int>(logic.toleranceFactor());
    int fits = 0, misses = 0, apart = 0;
    for (int basket = 0; basket < 150; ++basket)
    {
        std::vector<Article> candidates(6);
        std::vector<const std::vector<WeightToleranceType>*> ranges;
        for (std::size_t i = 0; i < candidates.size(); ++i)
        {
            Article& article = candidates[i];
            article.barcode = "e" + std::to_string(i);
            for (int r = 0; r < 2; ++r)
            {
                article.weightRanges.push_back(WeightToleranceType{(70000 + 1000 * r) << i,
                                                                   factor * draw(5, 60) + draw(0, factor - 1)});
            }
            ranges.push_back(&article.weightRanges);
        }
        // A sum of all six, folded from the lowest up.
        WeightToleranceType sum{0, 0};
        double squares = 0;
        for (std::size_t i = 0; i < candidates.size(); ++i)
        {
            const WeightToleranceType& range = candidates[i].weightRanges[draw(0, 1)];
            sum.tolerance = i == 0 ? range.tolerance : logic.combineTolerances(sum.tolerance, range.tolerance, true);
            sum.average += range.average;
            squares += static_cast<double>(range.tolerance / factor) * (range.tolerance / factor);
        }
        const int euclidean = static_cast<int>(std::lround(factor * std::sqrt(squares)));
        apart += euclidean != sum.tolerance ? 1 : 0;
        for (const int past : {sum.tolerance, sum.tolerance + 1, euclidean, euclidean + 1})
        {
            for (const int side : {-1, 1})
            {
                const int weight = sum.average + side * past;
                SCOPED_TRACE("basket " + std::to_string(basket) + " weight " + std::to_string(weight));
                const Answer expected = exhaustiveMatch(logic, weight, candidates, nullptr, false);
                WeightCombinationSearch search(logic, ranges, weight, false,
                                               SecurityLevelHandlerBase::kCombinationSearchBudget, 0);
                std::vector<std::size_t> members, other;
                std::vector<WeightToleranceType> sums;
                search.find(std::vector<bool>(), members, sums, other);
                std::vector<std::string> matched;
                for (std::size_t k : members)
                {
                    matched.push_back(candidates[k].barcode);
                }
                ASSERT_EQ(text(expected.matched), text(matched));
                ASSERT_EQ(WeightDatabaseLogic::rangesText(expected.fitting), WeightDatabaseLogic::rangesText(sums));
                (expected.fitting.empty() ? misses : fits) += 1;
            }
        }
    }
    std::printf("edges: fits %d, misses %d, Euclidean edge elsewhere %d\n", fits, misses, apart);
    EXPECT_GT(fits, 300);
    EXPECT_GT(misses, 300);
    EXPECT_GT(apart, 50);

    // The lower sum nearest a fit by the Euclidean tolerance (187 g, 64)
    // misses; the one that fits (186 g, 60) does so only by the rounding of
    // its folds.
    std::vector<Article> rounded(5);
    const std::vector<std::vector<WeightToleranceType>> given = {
        {{94, 20}, {95, 31}}, {{92, 58}, {103, 32}}, {{1000, 17}}, {{2000, 60}}, {{3000, 52}}};
    std::vector<const std::vector<WeightToleranceType>*> ranges;
    for (std::size_t i = 0; i < rounded.size(); ++i)
    {
        rounded[i].barcode = "r" + std::to_string(i);
        rounded[i].weightRanges = given[i];
        ranges.push_back(&rounded[i].weightRanges);
    }
    const Answer expected = exhaustiveMatch(logic, 6289, rounded, nullptr, false);
    ASSERT_EQ("r0 r1 r2 r3 r4", text(expected.matched));
    WeightCombinationSearch search(logic, ranges, 6289, false, SecurityLevelHandlerBase::kCombinationSearchBudget, 0);
    std::vector<std::size_t> members, other;
    std::vector<WeightToleranceType> sums;
    EXPECT_EQ(WeightCombinationSearch::Outcome::Fit, search.find(std::vector<bool>(), members, sums, other));
    EXPECT_EQ(WeightDatabaseLogic::rangesText(expected.fitting), WeightDatabaseLogic::rangesText(sums));
}

// Sums that hold the weight only by the very edge of their own tolerance,
// the articles above them left out: a sum taking none of them keeps its
// tolerance T (up to f * Q + f - 1 at factor f), which can pass what folding
// them in would leave. The search, and the tables alone, answer as the
// exhaustive search. The learnt baskets are 15 near-equal articles put down
// at the lowest gram of all their sums, (7364, 74), beside a light article
// whose ranges are learnt or come from the POS (plus or minus 2 g); there
// the first try runs out and the tables decide.
TEST_F(CombinationSearchTest, SumsOnTheEdgeOfTheirOwnTolerance)
{
    SecurityHarness h(6);
    WeightDatabaseLogic& logic = *h.dbLogic;
    ASSERT_EQ(3u, logic.toleranceFactor());
    typedef std::vector<std::vector<WeightToleranceType>> Basket;
    const Basket fifteen = {{{498, 18}, {517, 15}, {492, 24}}, {{504, 15}, {498, 21}, {493, 15}},
                            {{507, 24}, {488, 24}, {490, 18}}, {{500, 21}, {482, 21}, {503, 21}},
                            {{486, 24}, {504, 18}, {508, 15}}, {{484, 21}, {496, 24}, {508, 18}},
                            {{496, 21}, {482, 24}, {501, 15}}, {{507, 15}, {501, 24}, {518, 15}},
                            {{504, 24}, {517, 21}, {485, 18}}, {{485, 24}, {513, 18}, {496, 21}},
                            {{486, 21}, {518, 18}, {494, 21}}, {{510, 21}, {509, 15}, {516, 21}},
                            {{505, 21}, {510, 18}, {494, 24}}, {{491, 18}, {516, 24}, {497, 24}},
                            {{519, 15}, {507, 18}, {505, 15}}};
    const auto with = [&fifteen](std::vector<WeightToleranceType> light) {
        Basket basket = fifteen;
        basket.push_back(std::move(light));
        return basket;
    };
    const std::string first15 = "a0 a1 a2 a3 a4 a5 a6 a7 a8 a9 a10 a11 a12 a13 a14";
    const struct
    {
        const char* name;
        Basket basket;
        int weight;
        std::string matched;
        bool firstTryRunsOut;
    } rows[] = {
        {"the first article by its own tolerance", {{{1000, 92}}, {{5000, 0}}}, 908, "a0", false},
        {"learnt 7,290 g, light article learnt", with({{30, 3}, {31, 3}, {29, 3}}), 7290, first15, true},
        {"learnt 7,290 g, light article from the POS", with({{30, 2}}), 7290, first15, true},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        std::vector<Article> candidates(row.basket.size());
        for (std::size_t i = 0; i < candidates.size(); ++i)
        {
            candidates[i].barcode = "a" + std::to_string(i);
            candidates[i].weightRanges = row.basket[i];
        }
        const Answer expected = exhaustiveMatch(logic, row.weight, candidates, nullptr, false);
        ASSERT_EQ(row.matched, text(expected.matched));
        std::vector<Article> matched;
        std::vector<WeightToleranceType> fitting;
        EXPECT_EQ(SecurityLevelHandlerBase::CombinationSearch::Fit,
                  h.handler->getArticlesMatchingWeight(row.weight, candidates, nullptr, matched, fitting, false));
        EXPECT_EQ(row.matched, text(matched));
        EXPECT_EQ(WeightDatabaseLogic::rangesText(expected.fitting), WeightDatabaseLogic::rangesText(fitting));
        // The tables alone, and the station's search, whose first try may hand over to them.
        for (const uint64_t firstTry : {uint64_t(0), WeightCombinationSearch::kFirstTryBudget})
        {
            WeightCombinationSearch search(logic, pointers(row.basket), row.weight, false,
                                           SecurityLevelHandlerBase::kCombinationSearchBudget, firstTry,
                                           std::chrono::hours(1));
            std::vector<std::size_t> members, other;
            std::vector<WeightToleranceType> sums;
            EXPECT_EQ(WeightCombinationSearch::Outcome::Fit, search.find(std::vector<bool>(), members, sums, other));
            std::vector<std::string> barcodes;
            for (std::size_t k : members)
            {
                barcodes.push_back(candidates[k].barcode);
            }
            EXPECT_EQ(row.matched, text(barcodes)) << "first try " << firstTry;
            EXPECT_EQ(WeightDatabaseLogic::rangesText(expected.fitting), WeightDatabaseLogic::rangesText(sums));
            if (firstTry > 0 && row.firstTryRunsOut)
            {
                EXPECT_GT(search.steps(), firstTry) << "the tables must decide";
            }
        }
    }
}

// Baskets whose work grew with what no fit needs: the ranges of a combination
// of 745 fitting sums chosen by looking at every table entry near the weight
// (1.5 million steps), and sums of far ranges made only to be dropped (7.2
// million). Each is answered within a budget those took several times over.
TEST_F(CombinationSearchTest, WorkThatNoFitNeedsIsNotDone)
{
    SecurityHarness h(6);
    typedef std::vector<std::vector<WeightToleranceType>> Basket;
    Basket farRanges(16);
    for (std::vector<WeightToleranceType>& ranges : farRanges)
    {
        for (int r = 1; r <= 30; ++r)
        {
            ranges.push_back(WeightToleranceType{2 * r, 0});
        }
        for (int r = 0; r < 20000; ++r)
        {
            ranges.push_back(WeightToleranceType{1000000 + r, 0});
        }
    }
    const struct
    {
        const char* name;
        Basket basket;
        int weight;
        WeightCombinationSearch::Outcome outcome;
    } cases[] = {
        {"many fitting sums",
         {{{1195, 78}, {1146, 657}, {1091, 234}},   {{1481, 426}, {1428, 810}, {1480, 78}},
          {{634, 171}, {673, 348}, {641, 90}},      {{2025, 150}, {1840, 975}, {1815, 81}},
          {{1858, 243}, {1797, 378}, {1690, 708}},  {{226, 12}, {221, 90}, {208, 63}},
          {{1837, 381}, {1819, 447}, {1893, 882}},  {{234, 33}, {213, 57}, {233, 108}},
          {{1906, 420}, {1805, 1050}, {1980, 711}}, {{1043, 108}, {1057, 261}, {1057, 42}},
          {{1217, 276}, {1138, 219}, {1146, 573}},  {{491, 174}, {523, 69}, {487, 192}},
          {{1050, 405}, {1055, 336}, {987, 402}},   {{483, 213}, {487, 288}, {475, 138}},
          {{844, 408}, {880, 60}, {850, 204}},      {{1708, 381}, {1713, 567}, {1539, 69}}},
         18406,
         WeightCombinationSearch::Outcome::Fit},
        {"far ranges", farRanges, 41, WeightCombinationSearch::Outcome::NothingFits},
    };
    for (const auto& c : cases)
    {
        // Steps alone decide here, however slow the build.
        WeightCombinationSearch search(*h.dbLogic, pointers(c.basket), c.weight, false, uint64_t(1) << 20,
                                       WeightCombinationSearch::kFirstTryBudget, std::chrono::hours(1));
        std::vector<std::size_t> members, other;
        std::vector<WeightToleranceType> fitting;
        EXPECT_EQ(c.outcome, search.find(std::vector<bool>(), members, fitting, other)) << c.name;
    }
}

// Past a tenth of the budget the search also gives up when its time is out;
// below it the clock is never asked, so an honest basket's answer does not
// depend on how fast the station is.
TEST_F(CombinationSearchTest, PastATenthOfTheBudgetTheTimeLimitEndsTheSearch)
{
    SecurityHarness h(6);
    const std::vector<std::vector<WeightToleranceType>> basket = surveyBasket();
    const std::vector<const std::vector<WeightToleranceType>*> ranges = pointers(basket);
    const struct
    {
        const char* name;
        uint64_t budget;
        std::chrono::steady_clock::duration limit;
        WeightCombinationSearch::Outcome outcome;
        bool overTime;
    } rows[] = {
        {"below a tenth, no time", SecurityLevelHandlerBase::kCombinationSearchBudget, std::chrono::seconds(0),
         WeightCombinationSearch::Outcome::Fit, false},
        {"past a tenth, no time", uint64_t(1) << 18, std::chrono::seconds(0),
         WeightCombinationSearch::Outcome::OverBudget, true},
        {"past a tenth, time enough", uint64_t(1) << 20, std::chrono::hours(1), WeightCombinationSearch::Outcome::Fit,
         false},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        WeightCombinationSearch search(*h.dbLogic, ranges, kSurveyWeight, false, row.budget,
                                       WeightCombinationSearch::kFirstTryBudget, row.limit);
        std::vector<std::size_t> members, other;
        std::vector<WeightToleranceType> fitting;
        EXPECT_EQ(row.outcome, search.find(std::vector<bool>(), members, fitting, other));
        EXPECT_EQ(row.overTime, search.overTime());
        std::printf("%s: %llu steps\n", row.name, static_cast<unsigned long long>(search.steps()));
        if (row.overTime)
        {
            // Ended at its first look at the clock, long before the budget.
            EXPECT_LT(search.steps(), WeightCombinationSearch::kFirstTryBudget + row.budget / 2);
        }
    }
}

// Nine articles of (100, 9) .. (102, 9) and four of 5 kg: no eight of the
// nine reach 905 g, all nine do in each of their 3^9 sums. The first 4,097
// are handed on, in the sum's order.
TEST_F(CombinationSearchTest, MoreThan4096FittingSums)
{
    SecurityHarness h(6);
    WeightDatabaseLogic& logic = *h.dbLogic;
    std::vector<Article> candidates(13);
    for (std::size_t i = 0; i < candidates.size(); ++i)
    {
        Article& article = candidates[i];
        article.barcode = "a" + std::to_string(i);
        if (i % 3 == 1)
        {
            article.weightRanges = {WeightToleranceType{5000 + static_cast<int>(i), 30}};
            continue;
        }
        article.weightRanges = {WeightToleranceType{100, 9}, WeightToleranceType{101, 9},
                                WeightToleranceType{102, 9}};
    }
    const Answer expected = exhaustiveMatch(logic, 905, candidates, nullptr, false);
    ASSERT_EQ(WeightDatabaseLogic::kMaxRangeSums + 1, expected.fitting.size());
    ASSERT_EQ(9u, expected.matched.size());
    std::vector<Article> matched;
    std::vector<WeightToleranceType> fitting;
    EXPECT_EQ(SecurityLevelHandlerBase::CombinationSearch::Fit,
              h.handler->getArticlesMatchingWeight(905, candidates, nullptr, matched, fitting, false));
    EXPECT_EQ(9u, matched.size());
    EXPECT_EQ(WeightDatabaseLogic::rangesText(expected.fitting), WeightDatabaseLogic::rangesText(fitting));
}

// The states ask the same weight more than once and take the answer kept
// from before; each part of the question, changed alone, must be searched
// again and answered as by a handler that kept nothing.
TEST_F(CombinationSearchTest, AChangedQuestionIsSearchedAgain)
{
    const auto article = [](const char* barcode, std::vector<WeightToleranceType> ranges) {
        Article a;
        a.barcode = barcode;
        a.weightRanges = std::move(ranges);
        return a;
    };
    const Article a = article("a", {{300, 6}});
    const Article b = article("b", {{500, 6}});
    const Article c = article("c", {{700, 6}});
    const Article d = article("d", {{1000, 6}});
    struct Question
    {
        std::vector<Article> candidates;
        int mustMatch; // index, or -1
        bool upperLimitOnly;
    };
    const struct
    {
        const char* change;
        int weight;
        Question before;
        Question after;
    } rows[] = {
        {"an article scanned", 1300, {{a, b, c}, -1, false}, {{a, b, c, d}, -1, false}},
        {"an article removed", 800, {{a, b, c, d}, -1, false}, {{b, c, d}, -1, false}},
        {"a range learnt", 900, {{a, b, c}, -1, false}, {{a, article("b", {{500, 6}, {600, 6}}), c}, -1, false}},
        {"a range's average changed", 900, {{a, b, c}, -1, false}, {{a, article("b", {{600, 6}}), c}, -1, false}},
        {"a range's tolerance changed", 900, {{a, b, c}, -1, false}, {{a, article("b", {{500, 300}}), c}, -1, false}},
        {"another article required", 800, {{a, b, c}, 2, false}, {{a, b, c}, 1, false}},
        {"upper limit only", 600, {{a, b, c}, -1, false}, {{a, b, c}, -1, true}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.change);
        const auto ask = [&row](SecurityLevelHandlerBase& handler, const Question& question) {
            std::vector<Article> matched;
            std::vector<WeightToleranceType> fitting;
            const Article* mustMatch = question.mustMatch >= 0 ? &question.candidates[question.mustMatch] : nullptr;
            const SecurityLevelHandlerBase::CombinationSearch search = handler.getArticlesMatchingWeight(
                row.weight, question.candidates, mustMatch, matched, fitting, question.upperLimitOnly);
            std::vector<std::string> barcodes;
            for (const Article& m : matched)
            {
                barcodes.push_back(m.barcode);
            }
            return std::to_string(static_cast<int>(search)) + " " + text(barcodes) + " " +
                   WeightDatabaseLogic::rangesText(fitting);
        };
        SecurityHarness fresh(6);
        const std::string expected = ask(*fresh.handler, row.after);
        SecurityHarness h(6);
        const std::string first = ask(*h.handler, row.before);
        ASSERT_NE(first, expected) << "the change must change the answer";
        const uint64_t searches = h.handler->combinationSearches();
        EXPECT_EQ(expected, ask(*h.handler, row.after));
        EXPECT_EQ(searches + 1, h.handler->combinationSearches());
    }
}

// A search that went over its guard says so once, naming the guard; its
// answer, asked again, is refused again without a second WARNING. A refusal
// by the clock is not kept: the same question is searched again.
TEST_F(CombinationSearchTest, OneWarningPerSearchOverTheGuard)
{
    std::vector<Article> near(10);
    for (std::size_t i = 0; i < near.size(); ++i)
    {
        near[i].barcode = "a" + std::to_string(i);
        near[i].weightRanges = {WeightToleranceType{100 + static_cast<int>(i), 10}};
    }
    // A range 700 kg from each article's other: the needs span it gram by
    // gram once the tables found the one combination of all sixteen.
    std::vector<Article> far(16);
    for (std::size_t i = 0; i < far.size(); ++i)
    {
        far[i].barcode = "f" + std::to_string(i);
        far[i].weightRanges = {WeightToleranceType{100, 3}, WeightToleranceType{700000, 3}};
    }
    // Sums past what a weight holds are not searched at all.
    std::vector<Article> heavy(3);
    for (std::size_t i = 0; i < heavy.size(); ++i)
    {
        heavy[i].barcode = "h" + std::to_string(i);
        heavy[i].weightRanges = {WeightToleranceType{1000000000, 10}};
    }
    const struct
    {
        const char* guard;
        const std::vector<Article>& candidates;
        uint64_t budget;
        std::chrono::steady_clock::duration limit;
        int weights[5];
        uint64_t searches;
        const char* warning;
    } rows[] = {
        {"steps", near, 8, WeightCombinationSearch::kTimeLimit, {50, 50, 50, 60, 60}, 2,
         "articles took more than 8 steps, no match for weight"},
        // Past a tenth of the budget (the first try's share of it spent) the clock decides.
        {"time", near, 40, std::chrono::seconds(0), {350, 350, 350, 361, 361}, 5,
         "articles took more than 0 ms, no match for weight"},
        {"table entries", far, SecurityLevelHandlerBase::kCombinationSearchBudget, std::chrono::hours(1),
         {1600, 1600, 1600, 1601, 1601}, 2, "articles needed more than 524288 table entries, no match for weight"},
        {"sums", heavy, SecurityLevelHandlerBase::kCombinationSearchBudget, WeightCombinationSearch::kTimeLimit,
         {5, 5, 5, 6, 6}, 2, "articles would sum past 2147483647 g, no match for weight"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.guard);
        SecurityHarness h(6);
        h.handler->setCombinationSearchBudget(row.budget);
        h.handler->setCombinationSearchTimeLimit(row.limit);
        const auto warnings = [this, &row] {
            Logger::flush();
            int count = 0;
            for (const std::string& line : m_log.lines())
            {
                count += line.find(row.warning) != std::string::npos ? 1 : 0;
            }
            return count;
        };
        for (const int weight : row.weights)
        {
            std::vector<Article> matched;
            std::vector<WeightToleranceType> fitting;
            EXPECT_EQ(SecurityLevelHandlerBase::CombinationSearch::Refused,
                      h.handler->getArticlesMatchingWeight(weight, row.candidates, nullptr, matched, fitting, false))
                << weight;
            EXPECT_TRUE(matched.empty());
        }
        EXPECT_EQ(row.searches, h.handler->combinationSearches());
        EXPECT_EQ(static_cast<int>(row.searches), warnings());
    }
}

} // namespace
