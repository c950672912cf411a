// The combination search against a plain exhaustive one: every combination in
// counter order, each with its whole range sum built afresh.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_int_distribution.hpp>

#include "LibFlowLogic/Test/WeightSecurityTestSupport.h"

using namespace zarn::sco;
using namespace zarn::sco::test;

namespace {

typedef SecurityLevelHandlerBase::ArticleInfo Article;

class CombinationSearchTest : public WeightSecurityTest
{
};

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

std::string text(const std::vector<std::string>& barcodes)
{
    std::string joined;
    for (const std::string& barcode : barcodes)
    {
        joined += (joined.empty() ? "" : " ") + barcode;
    }
    return joined;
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
        std::vector<Article> matched;
        std::vector<WeightToleranceType> fitting;
        const SecurityLevelHandlerBase::CombinationSearch search =
            h.handler->getArticlesMatchingWeight(weight, candidates, mustMatch, matched, fitting, upperLimitOnly);
        std::vector<std::string> barcodes;
        for (const Article& article : matched)
        {
            barcodes.push_back(article.barcode);
        }
        ASSERT_EQ(text(expected.matched), text(barcodes))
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

} // namespace
