// The combination search against an ordered exhaustive search written apart
// from it: random baskets whose weights lie on the edges of the sums of their
// subsets, asked of the search with its first try, of its tables alone and of
// the handler's matching. Every answer must be the exhaustive one: the same
// combination, its members in order and the same fitting sums.
//
// The suite runs a fixed set of seeds. A longer run sets SCO_DIFF_BASKETS,
// SCO_DIFF_SEED (the first) and SCO_DIFF_THREADS; scripts/combination-diff.sh
// builds at Release and runs 10 million baskets.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "LibFlowLogic/Source/WeightSecurityLogic/WeightCombinationSearch.h"
#include "LibFlowLogic/Test/WeightSecurityTestSupport.h"

using namespace zarn::sco;
using namespace zarn::sco::test;

namespace {

// The candidates use the handler's own article record, so the handler path is given the same
// ranges and flags that the reference reads.
typedef SecurityLevelHandlerBase::ArticleInfo Article;

// Besides an article index, Basket::required can hold one of two markers. One means that no
// article is required. The other means a required article that is in no combination, so every fit
// lacks it and nothing can be accepted.
const int kNoRequired = -1;
const int kRequiredElsewhere = -2; // a required article that is not in the basket

// One generated case, reproducible from its seed. factor is the deviation-to-tolerance factor
// given to the station, and ranges and suppressed run in parallel, with one entry per article.
struct Basket
{
    uint64_t seed = 0;
    unsigned factor = 3;
    std::vector<std::vector<WeightToleranceType>> ranges; // per article, in scan order
    std::vector<bool> suppressed;                         // weight-suppressed
    int weight = 0;
    bool upperLimitOnly = false;
    int required = kNoRequired; // index, kNoRequired or kRequiredElsewhere
    std::string edge;           // how the weight was placed

    // Renders the basket for failure reports, for example "seed 0: factor 3, weight 908 (fixed);
    // a0 {(1000, 92)}".
    std::string describe() const
    {
        std::ostringstream out;
        out << "seed " << seed << ": factor " << factor << ", weight " << weight << " (" << edge << ")"
            << (upperLimitOnly ? ", upper limit only" : "");
        if (required >= 0)
        {
            out << ", required a" << required;
        }
        else if (required == kRequiredElsewhere)
        {
            out << ", required an article not in the basket";
        }
        out << ";";
        for (std::size_t i = 0; i < ranges.size(); ++i)
        {
            out << " a" << i << (suppressed[i] ? "(suppressed)" : "") << " {";
            for (std::size_t r = 0; r < ranges[i].size(); ++r)
            {
                out << (r > 0 ? ", " : "") << "(" << ranges[i][r].average << ", " << ranges[i][r].tolerance << ")";
            }
            out << "}";
        }
        return out.str();
    }
};

// ---- The reference: every combination in counter order, each sum built afresh.

struct Sum
{
    int64_t average;
    int64_t tolerance;
};

// Two tolerances as independent deviations: each divided by the factor
// (unsigned, the remainder dropped), the root of the sum of squares, times the
// factor, rounded half up.
int64_t foldTolerances(unsigned factor, int64_t a, int64_t b)
{
    // Example with factor 3, tolerances 10 and 10: the quotients are 3 and 3, the root of 18 is
    // 4.243, times 3 gives 12.73, and adding 0.5 truncates to 13. A tolerance below the factor,
    // such as 2, folds to 0.
    const double qa = static_cast<double>(static_cast<uint32_t>(a) / factor);
    const double qb = static_cast<double>(static_cast<uint32_t>(b) / factor);
    return static_cast<int64_t>(factor * std::sqrt(qa * qa + qb * qb) + 0.5);
}

// The range sum of the members, folded in their order: one range per member,
// the newest member's range first, then the sums so far.
std::vector<Sum> sumOf(const Basket& basket, const std::vector<std::size_t>& members)
{
    // Gives one sum for each choice of one range per member, so members with 2 and 3 ranges give 6
    // sums. Empty members give no sums.
    std::vector<Sum> sums;
    for (std::size_t m : members)
    {
        const std::vector<WeightToleranceType>& ranges = basket.ranges[m];
        // The first member's ranges are copied unfolded, so a lone article keeps its tolerance
        // exactly. A tolerance of 2 at factor 3 stays 2 alone but folds to 0 in any pair.
        if (sums.empty())
        {
            for (const WeightToleranceType& range : ranges)
            {
                sums.push_back(Sum{range.average, range.tolerance});
            }
            continue;
        }
        std::vector<Sum> next;
        // Example at factor 3: a0 has (100, 10) and (101, 12), and a1 has (201, 10) and (211, 12).
        // The result is (301, 13), (302, 15), (311, 15), (312, 17), where the outer loop runs over
        // a1's ranges.
        for (const WeightToleranceType& x : ranges)
        {
            for (const Sum& e : sums)
            {
                next.push_back(Sum{e.average + x.average, foldTolerances(basket.factor, e.tolerance, x.tolerance)});
            }
        }
        sums.swap(next);
    }
    return sums;
}

bool holds(const Sum& sum, int weight, bool upperLimitOnly)
{
    // Both ends of average ± tolerance are included, so (1000, 92) holds 908 and 1092 but not 907.
    // With upperLimitOnly only the top bound counts, and any lighter weight fits.
    const bool belowTop = weight <= sum.average + sum.tolerance;
    return belowTop && (upperLimitOnly || sum.average - sum.tolerance <= weight);
}

// The search hands over at most this many fitting sums.
const std::size_t kMostFitting = WeightDatabaseLogic::kMaxRangeSums + 1;

struct Answer
{
    bool fit = false;
    std::vector<std::size_t> members; // indices into the basket
    std::vector<Sum> fitting;
    std::vector<std::size_t> withoutRequired; // the first fit without a required article
    // The counter is the subset's bitmask over the ranged articles only, with bit k for the k-th
    // ranged article. kindOf rebuilds it from the search's answer to tell an earlier combination
    // from a later one.
    uint64_t counter = 0;                     // of the answer, among the ranged articles
};

// Walks the subsets in increasing counter order. It answers with the first subset that has a
// fitting sum and contains the required article. For three ranged articles the order is {a0},
// {a1}, {a0,a1}, {a2}, ..., so {a0,a1} is tried before {a2}.
Answer reference(const Basket& basket)
{
    std::vector<std::size_t> ranged;
    for (std::size_t i = 0; i < basket.ranges.size(); ++i)
    {
        if (!basket.ranges[i].empty())
        {
            ranged.push_back(i);
        }
    }
    Answer answer;
    // Counter 0, the empty subset, is skipped. With no ranged article, end is 1, the loop does not
    // run and the answer has no fit. Baskets have at most 10 articles, so the shift stays far
    // below 64.
    const uint64_t end = uint64_t(1) << ranged.size();
    for (uint64_t counter = 1; counter < end; ++counter)
    {
        std::vector<std::size_t> members;
        for (std::size_t bit = 0; bit < ranged.size(); ++bit)
        {
            if ((counter >> bit) & 1)
            {
                members.push_back(ranged[bit]);
            }
        }
        std::vector<Sum> fitting;
        for (const Sum& sum : sumOf(basket, members))
        {
            if (holds(sum, basket.weight, basket.upperLimitOnly))
            {
                fitting.push_back(sum);
            }
        }
        if (fitting.empty())
        {
            continue;
        }
        // With no required article, every fitting subset qualifies. Otherwise a fitting subset
        // that lacks the required article is only remembered, the first one in withoutRequired,
        // and the walk goes on.
        const bool required = basket.required == kNoRequired ||
                              std::find(members.begin(), members.end(), std::size_t(basket.required)) != members.end();
        if (!required)
        {
            if (answer.withoutRequired.empty())
            {
                answer.withoutRequired = members;
            }
            continue;
        }
        answer.fit = true;
        answer.members = members;
        answer.counter = counter;
        // The search hands over at most kMostFitting sums, so the reference keeps only the first
        // ones in sumOf order for the comparison.
        answer.fitting.assign(fitting.begin(), fitting.begin() + std::min(fitting.size(), kMostFitting));
        return answer;
    }
    return answer;
}

// The handler's matching of the candidates: one candidate is matched alone;
// otherwise the ranged ones are searched and, where nothing fits and no fit
// was skipped for the required one, a single unranged or weight-suppressed
// candidate is the match.
struct HandlerAnswer
{
    std::vector<std::size_t> matched;
    std::vector<Sum> fitting;
};

HandlerAnswer handlerReference(const Basket& basket, const Answer& searched)
{
    HandlerAnswer answer;
    const std::size_t count = basket.ranges.size();
    // A single candidate bypasses the search. If it is unranged or suppressed it always matches;
    // otherwise it matches only if one of its own unfolded ranges holds the weight.
    if (count == 1)
    {
        if (basket.ranges[0].empty() || basket.suppressed[0])
        {
            answer.matched = {0};
            return answer;
        }
        for (const WeightToleranceType& range : basket.ranges[0])
        {
            const Sum sum{range.average, range.tolerance};
            if (holds(sum, basket.weight, basket.upperLimitOnly))
            {
                answer.fitting.push_back(sum);
            }
        }
        if (!answer.fitting.empty())
        {
            answer.matched = {0};
        }
        return answer;
    }
    if (searched.fit)
    {
        answer.matched = searched.members;
        answer.fitting = searched.fitting;
        return answer;
    }
    if (!searched.withoutRequired.empty())
    {
        return answer; // a fit was skipped for the required article
    }
    // The fallback counts a suppressed article even when it has ranges, and such an article was
    // also searched above, because reference ignores the suppressed flag.
    std::vector<std::size_t> unranged;
    for (std::size_t i = 0; i < count; ++i)
    {
        if (basket.ranges[i].empty() || basket.suppressed[i])
        {
            unranged.push_back(i);
        }
    }
    // Exactly one such candidate is needed, and it must be the required one if a required article
    // is set. Two unranged candidates match nothing, and the required-elsewhere marker never
    // matches.
    if (unranged.size() == 1 && (basket.required == kNoRequired || basket.required == int(unranged[0])))
    {
        answer.matched = unranged;
    }
    return answer;
}

// ---- The generator.

class Draw
{
public:
    // A seeded mt19937_64 makes each basket depend only on its seed for a given standard library,
    // so a failing seed can be run again on its own.
    explicit Draw(uint64_t seed) : m_random(seed) {}
    int operator()(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }
    // chance(p) is true for p of the 100 values 0 to 99, so chance(25) is true a quarter of the
    // time. Both bounds of operator() are inclusive.
    bool chance(int percent) { return (*this)(0, 99) < percent; }
    template <typename T> const T& pick(const std::vector<T>& values)
    {
        return values[(*this)(0, static_cast<int>(values.size()) - 1)];
    }

private:
    std::mt19937_64 m_random;
};

// The tolerances aim at the folding's edge cases. 20% are zero; 10% are below the factor and fold
// to 0; 10% exceed the average, so the lower bound drops below zero; 10% are wide; and the rest
// are a multiple of the factor plus a remainder that folding drops.
int drawTolerance(Draw& draw, unsigned factor, int average)
{
    const int f = static_cast<int>(factor);
    switch (draw(0, 9))
    {
    case 0:
    case 1:
        return 0;
    case 2:
        return draw(0, f - 1); // vanishes when folded
    case 3:
        return std::max(0, average) + draw(1, 120); // above the average
    case 4:
        return draw(100, 400);
    default:
        return f * draw(1, 40) + draw(0, f - 1);
    }
}

int drawAverage(Draw& draw, int style)
{
    switch (style)
    {
    case 0: // anything
        return draw(1, 3000);
    case 1: // near-equal articles
        return draw(480, 520);
    case 2: // light and heavy
        return draw(0, 1) == 0 ? draw(0, 60) : draw(900, 5000);
    default: // a few weights only, so that several combinations fit
        return draw.pick(std::vector<int>{100, 250, 250, 500, 750, 1000});
    }
}

// Draws everything from one generator in a fixed order, so adding, removing or reordering any draw
// changes the basket that a seed produces from that point on.
Basket drawBasket(uint64_t seed)
{
    Draw draw(seed);
    Basket basket;
    basket.seed = seed;
    // 75% of baskets take a common factor; the rest take any factor from 1 to 10.
    basket.factor = draw.chance(75) ? draw.pick(std::vector<unsigned>{1, 2, 3, 5, 10}) : unsigned(draw(1, 10));
    // Sizes lean towards 3 to 5 articles. The cap of 10 keeps the reference's walk at most 1023
    // subsets.
    const int size = draw.pick(std::vector<int>{1, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 7, 8, 9, 10});
    const int style = draw(0, 3);
    // The exhaustive search weighs every range of every combination: keep the
    // product of (1 + ranges) of the basket bounded.
    uint64_t work = 1;
    for (int i = 0; i < size; ++i)
    {
        std::vector<WeightToleranceType> ranges;
        // 6% of articles repeat an earlier article's ranges exactly. Of the rest, 8% get no ranges
        // and become unranged candidates for the handler.
        if (i > 0 && draw.chance(6))
        {
            ranges = basket.ranges[draw(0, i - 1)]; // the ranges of an earlier article again
        }
        else if (!draw.chance(8))
        {
            const int count = draw.pick(std::vector<int>{1, 1, 1, 2, 2, 2, 3, 3, 4});
            for (int r = 0; r < count; ++r)
            {
                if (r > 0 && draw.chance(10))
                {
                    ranges.push_back(ranges[draw(0, r - 1)]); // a duplicate range
                    continue;
                }
                // Half of the later ranges lie within 30 g of the article's first average, so the
                // sums of neighbouring choices overlap.
                const int average =
                    r > 0 && draw.chance(50) ? ranges[0].average + draw(-30, 30) : drawAverage(draw, style);
                ranges.push_back(WeightToleranceType{average, drawTolerance(draw, basket.factor, average)});
            }
        }
        // Ranges are dropped from the end until the running product of (1 + ranges) stays at most
        // 32768. An article gets none once the product passes 16384, because even one range would
        // double it.
        while (work * (1 + ranges.size()) > (uint64_t(1) << 15) && !ranges.empty())
        {
            ranges.pop_back();
        }
        work *= 1 + ranges.size();
        basket.ranges.push_back(ranges);
        // 4% of articles are weight-suppressed, whether or not they have ranges.
        basket.suppressed.push_back(draw.chance(4));
    }
    // 12% of baskets check the upper limit only. 20% require one of their own articles, and 3% of
    // the remainder require one that is not in the basket.
    basket.upperLimitOnly = draw.chance(12);
    if (draw.chance(20))
    {
        basket.required = draw(0, size - 1);
    }
    else if (draw.chance(3))
    {
        basket.required = kRequiredElsewhere;
    }

    std::vector<std::size_t> ranged;
    for (int i = 0; i < size; ++i)
    {
        if (!basket.ranges[i].empty())
        {
            ranged.push_back(i);
        }
    }
    // mode decides where the weight goes. Below 8 it goes anywhere; from 8 to 22 on an extreme
    // edge of a subset's sums; from 23 to 29 on a chosen sum's average; and from 30 up on one of
    // three tolerance edges. A basket with no ranged article always goes anywhere.
    const int mode = draw(0, 99);
    if (ranged.empty() || mode < 8)
    {
        // The range includes negative weights, which fit a sum only under upperLimitOnly or when
        // the sum's tolerance exceeds its average.
        basket.weight = draw(-50, 6000);
        basket.edge = "anywhere";
        return basket;
    }
    // A subset: often one article, else each ranged article by a coin.
    std::vector<std::size_t> subset;
    if (draw.chance(25))
    {
        subset.push_back(draw.pick(ranged));
    }
    else
    {
        for (std::size_t i : ranged)
        {
            if (draw.chance(50))
            {
                subset.push_back(i);
            }
        }
        if (subset.empty())
        {
            subset.push_back(draw.pick(ranged));
        }
    }
    std::string members;
    for (std::size_t i : subset)
    {
        members += " a" + std::to_string(i);
    }
    // nudge puts the weight one gram either side of the edge, or exactly on it, so that off-by-one
    // comparisons in the search show up.
    const int nudge = draw(-1, 1);
    const int side = draw.chance(50) ? -1 : 1;
    if (mode < 23)
    {
        // The lowest or highest gram of all the subset's sums.
        const std::vector<Sum> sums = sumOf(basket, subset);
        // min and max start from the first sum's bounds. sums is never empty, because every subset
        // member was taken from the ranged articles.
        int64_t lowest = sums[0].average - sums[0].tolerance, highest = sums[0].average + sums[0].tolerance;
        for (const Sum& sum : sums)
        {
            lowest = std::min(lowest, sum.average - sum.tolerance);
            highest = std::max(highest, sum.average + sum.tolerance);
        }
        basket.weight = static_cast<int>(side < 0 ? lowest : highest) + nudge;
        basket.edge = std::string(side < 0 ? "lowest" : "highest") + " gram of" + members + " " +
                      (nudge < 0 ? "-1" : nudge > 0 ? "+1" : "exactly");
        return basket;
    }
    // One sum of the subset: its folded tolerance, or the Euclidean one.
    Basket chosen = basket;
    int64_t average = 0;
    double quotients = 0, squares = 0;
    for (std::size_t i : subset)
    {
        const WeightToleranceType range = draw.pick(basket.ranges[i]);
        chosen.ranges[i] = {range};
        average += range.average;
        // This is the same quotient that foldTolerances uses, but taken over all members at once.
        // The pairwise fold rounds at each step and leaves the first member unfolded, so the two
        // can differ, and the Euclidean edge probes that difference.
        const double q = static_cast<double>(static_cast<uint32_t>(range.tolerance) / basket.factor);
        quotients += q * q;
        squares += static_cast<double>(range.tolerance) * range.tolerance;
    }
    const int64_t folded = sumOf(chosen, subset)[0].tolerance;
    const int64_t euclidean = std::llround(basket.factor * std::sqrt(quotients));
    const int64_t plain = std::llround(std::sqrt(squares));
    const int which = mode < 30 ? 3 : draw(0, 2);
    // Example at factor 3 with tolerances 10 and 10: folded is 13, Euclidean is llround(12.73) =
    // 13, and plain is llround(14.14) = 14. So "root of squares above exactly" lands one gram past
    // the fitting sum.
    const int64_t past = which == 0 ? folded : which == 1 ? euclidean : which == 2 ? plain : 0;
    basket.weight = static_cast<int>(average + side * past + nudge);
    basket.edge = std::string(which == 0 ? "folded" : which == 1 ? "Euclidean" : which == 2 ? "root of squares" : "average") +
                  " edge of a sum of" + members + " " + (side < 0 ? "below" : "above") + " " +
                  (nudge < 0 ? "-1" : nudge > 0 ? "+1" : "exactly");
    return basket;
}

// ---- The station.

// A handler of the full level and its logic, for one factor.
struct Station
{
    // One handler per factor, built once and reused across baskets. It runs on a manual clock,
    // with the factor in its logic's configuration, a bag barcode entry, and a search budget and
    // time limit far beyond any basket here.
    explicit Station(unsigned factor) : clock(new ManualSecurityClock())
    {
        WeightDatabaseLogicCfg cfg;
        cfg.deviationToToleranceFactor = static_cast<int>(factor);
        logic.reset(new WeightDatabaseLogic(&db, cfg));
        std::string type("ZK");
        handler = SecurityLevelHandlerFactory().create(6, type);
        handler->setClock(clock);
        config.set("FLOW", "BAG_EAN_1", "BAG1");
        handler->init(logic, &config);
        handler->setCombinationSearchBudget(kBudget);
        handler->setCombinationSearchTimeLimit(kTimeLimit);
    }
    // Far past what any basket here needs: no guard may end a search.
    static constexpr uint64_t kBudget = uint64_t(1) << 40;
    static constexpr std::chrono::hours kTimeLimit{24};

    WeightDatabaseFake db;
    FakeConfigurationInterface config;
    boost::shared_ptr<ManualSecurityClock> clock;
    boost::shared_ptr<WeightDatabaseLogic> logic;
    boost::shared_ptr<SecurityLevelHandlerBase> handler;
    uint64_t baskets = 0; // asked so far: each basket's articles are added at a time of their own
};

class Stations
{
public:
    // Creates a station the first time a factor is used. In the random test each worker thread
    // owns its own Stations, so this map is never shared between threads.
    Station& operator[](unsigned factor)
    {
        std::unique_ptr<Station>& station = m_stations[factor];
        if (!station)
        {
            station.reset(new Station(factor));
        }
        return *station;
    }

private:
    std::map<unsigned, std::unique_ptr<Station>> m_stations;
};

// Renders indices as, for example, "a0 a2", or "nothing" when there are none. The tests compare
// answers through these strings.
std::string text(const std::vector<std::size_t>& members)
{
    std::string out;
    for (std::size_t m : members)
    {
        out += (out.empty() ? "a" : " a") + std::to_string(m);
    }
    return out.empty() ? "nothing" : out;
}

// Renders sums as "(300, 13), (302, 15)". The answers are compared as strings, so both the values
// and their order must match.
std::string text(const std::vector<Sum>& sums)
{
    std::string out;
    for (const Sum& sum : sums)
    {
        out += (out.empty() ? "(" : ", (") + std::to_string(sum.average) + ", " + std::to_string(sum.tolerance) + ")";
    }
    return out;
}

std::vector<Sum> sums(const std::vector<WeightToleranceType>& ranges)
{
    std::vector<Sum> out;
    for (const WeightToleranceType& range : ranges)
    {
        out.push_back(Sum{range.average, range.tolerance});
    }
    return out;
}

// What went wrong, by kind, with what each side answered.
struct Mismatch
{
    std::string path; // "search", "tables alone", "handler"
    std::string kind;
    std::string detail;
};

// The search's kind of failure against the exhaustive answer.
std::string kindOf(const Answer& expected, WeightCombinationSearch::Outcome outcome, const Basket& basket,
                   const std::vector<std::size_t>& members, const std::vector<Sum>& fitting,
                   const std::vector<std::size_t>& withoutRequired)
{
    // The checks run from coarsest to finest and return the first difference, so each path reports
    // at most one kind per basket. An empty string means that the answers agree.
    if (outcome == WeightCombinationSearch::Outcome::OverBudget)
    {
        return "refused";
    }
    const bool fit = outcome == WeightCombinationSearch::Outcome::Fit;
    if (expected.fit && !fit)
    {
        return "no fit where one fits";
    }
    if (!expected.fit && fit)
    {
        return "a fit where none fits";
    }
    if (expected.members != members)
    {
        // Rebuilds the search's subset as a counter over the ranged articles, numbered as
        // reference numbers them. For example, with ranged a0, a2 and a3, the answer {a0, a3}
        // gives 0b101 = 5.
        uint64_t counter = 0;
        std::size_t bit = 0;
        for (std::size_t i = 0; i < basket.ranges.size(); ++i)
        {
            if (basket.ranges[i].empty())
            {
                continue;
            }
            if (std::find(members.begin(), members.end(), i) != members.end())
            {
                counter |= uint64_t(1) << bit;
            }
            ++bit;
        }
        return counter > expected.counter ? "a later combination" : "an earlier combination";
    }
    if (text(expected.fitting) != text(fitting))
    {
        return "other fitting sums";
    }
    // The skipped fit is compared only when there is no fit and a required article is set, because
    // that is the only case in which handlerReference reads it.
    if (!expected.fit && basket.required != kNoRequired && expected.withoutRequired != withoutRequired)
    {
        return "another fit without the required article";
    }
    return "";
}

// Puts one basket through the search, the tables alone and the handler, and returns one Mismatch
// for each path that differs from the exhaustive answer. If fits is given, it receives whether the
// exhaustive search found a fit.
std::vector<Mismatch> compare(const Basket& basket, Stations& stations, bool* fits = nullptr)
{
    std::vector<Mismatch> found;
    Station& station = stations[basket.factor];
    const Answer expected = reference(basket);
    if (fits != nullptr)
    {
        *fits = expected.fit;
    }

    // One pointer per article, empty range lists included, so the indices the search answers line
    // up with the basket's indices.
    std::vector<const std::vector<WeightToleranceType>*> ranges;
    for (const std::vector<WeightToleranceType>& given : basket.ranges)
    {
        ranges.push_back(&given);
    }
    // required stays empty when nothing is required. For the required-elsewhere marker it is all
    // false, so no article can satisfy it.
    std::vector<bool> required;
    if (basket.required != kNoRequired)
    {
        required.assign(basket.ranges.size(), false);
        if (basket.required >= 0)
        {
            required[basket.required] = true;
        }
    }
    const std::string expectedText = "expected " + text(expected.members) + " {" + text(expected.fitting) + "}" +
                                     (expected.fit ? "" : " without required " + text(expected.withoutRequired));
    // Each basket is searched twice, first with the first-try budget and then with 0 for it. The
    // second search is labelled "tables alone" in the mismatches.
    for (const uint64_t firstTry : {WeightCombinationSearch::kFirstTryBudget, uint64_t(0)})
    {
        WeightCombinationSearch search(*station.logic, ranges, basket.weight, basket.upperLimitOnly, Station::kBudget,
                                       firstTry, Station::kTimeLimit);
        std::vector<std::size_t> members, withoutRequired;
        std::vector<WeightToleranceType> fitting;
        const WeightCombinationSearch::Outcome outcome = search.find(required, members, fitting, withoutRequired);
        const std::string kind = kindOf(expected, outcome, basket, members, sums(fitting), withoutRequired);
        if (!kind.empty())
        {
            found.push_back(Mismatch{firstTry == 0 ? "tables alone" : "search", kind,
                                     expectedText + ", answered " + std::to_string(static_cast<int>(outcome)) + " " +
                                         text(members) + " {" + text(sums(fitting)) + "} without required " +
                                         text(withoutRequired)});
        }
    }

    // The handler's matching, with its flags and the articles without ranges.
    std::vector<Article> candidates(basket.ranges.size());
    // Each basket gets a time one microsecond after the previous basket on that station, so
    // articles from different baskets never share an added time.
    const boost::posix_time::ptime time = boost::posix_time::ptime(boost::gregorian::date(2026, 1, 1)) +
                                          boost::posix_time::microseconds(++station.baskets);
    for (std::size_t i = 0; i < candidates.size(); ++i)
    {
        candidates[i].barcode = "a" + std::to_string(i);
        candidates[i].addedTime = time; // each basket of its own time
        candidates[i].weightRanges = basket.ranges[i];
        candidates[i].weightSuppress = basket.suppressed[i];
    }
    Article elsewhere;
    elsewhere.barcode = "elsewhere";
    elsewhere.addedTime = time;
    // The required article is passed by address: either one of the candidates, or an article
    // outside the candidate list for the required-elsewhere marker.
    const Article* mustMatch = basket.required >= 0                   ? &candidates[basket.required]
                               : basket.required == kRequiredElsewhere ? &elsewhere
                                                                       : nullptr;
    std::vector<Article> matched;
    std::vector<WeightToleranceType> fitting;
    const SecurityLevelHandlerBase::CombinationSearch outcome = station.handler->getArticlesMatchingWeight(
        basket.weight, candidates, mustMatch, matched, fitting, basket.upperLimitOnly);
    const HandlerAnswer wanted = handlerReference(basket, expected);
    std::vector<std::size_t> got;
    for (const Article& article : matched)
    {
        // Matched articles are mapped back to indices through their "a<i>" barcodes.
        got.push_back(std::stoul(article.barcode.substr(1)));
    }
    std::string kind;
    if (outcome == SecurityLevelHandlerBase::CombinationSearch::Refused)
    {
        kind = "refused";
    }
    else if (wanted.matched.empty() != got.empty())
    {
        kind = wanted.matched.empty() ? "a match where none fits" : "no match where one fits";
    }
    else if (wanted.matched != got)
    {
        kind = "other articles";
    }
    else if (text(wanted.fitting) != text(sums(fitting)))
    {
        kind = "other fitting sums";
    }
    if (!kind.empty())
    {
        found.push_back(Mismatch{"handler", kind,
                                 "expected " + text(wanted.matched) + " {" + text(wanted.fitting) + "}, answered " +
                                     text(got) + " {" + text(sums(fitting)) + "}"});
    }
    return found;
}

// True only when the basket still fails on the same path with the same kind. Other failures do not
// count, so shrinking keeps the original failure.
bool mismatchesOn(const Basket& basket, Stations& stations, const std::string& path, const std::string& kind)
{
    for (const Mismatch& m : compare(basket, stations))
    {
        if (m.path == path && m.kind == kind)
        {
            return true;
        }
    }
    return false;
}

// The basket made as small as it goes while the same path fails the same way:
// articles left out, then ranges, one at a time.
Basket shrink(Basket basket, Stations& stations, const std::string& path, const std::string& kind)
{
    // Full passes repeat until one removes nothing. The result is then minimal against removing
    // any single article or range, at an unchanged weight.
    for (bool smaller = true; smaller;)
    {
        smaller = false;
        for (std::size_t i = 0; i < basket.ranges.size() && basket.ranges.size() > 1; ++i)
        {
            Basket next = basket;
            next.ranges.erase(next.ranges.begin() + i);
            next.suppressed.erase(next.suppressed.begin() + i);
            // The required article is never removed. Articles after it move down by one, so the
            // required index is lowered to keep pointing at the same article.
            if (next.required == int(i))
            {
                continue;
            }
            if (next.required > int(i))
            {
                --next.required;
            }
            if (mismatchesOn(next, stations, path, kind))
            {
                basket = next;
                smaller = true;
                // --i makes the loop try the same index again, which now holds the next article.
                // At i = 0 the unsigned wrap is undone by the loop's ++i.
                --i;
            }
        }
        for (std::size_t i = 0; i < basket.ranges.size(); ++i)
        {
            // Every article keeps at least one range, so a ranged article never becomes unranged
            // while shrinking.
            for (std::size_t r = 0; r < basket.ranges[i].size() && basket.ranges[i].size() > 1; ++r)
            {
                Basket next = basket;
                next.ranges[i].erase(next.ranges[i].begin() + r);
                if (mismatchesOn(next, stations, path, kind))
                {
                    basket = next;
                    smaller = true;
                    --r;
                }
            }
        }
    }
    basket.edge += ", shrunk";
    return basket;
}

uint64_t fromEnvironment(const char* name, uint64_t otherwise)
{
    const char* given = std::getenv(name);
    // An unset or empty variable gives the default. strtoull reads the value as decimal and gives
    // 0 for text that does not start with a number.
    return given != nullptr && *given != '\0' ? std::strtoull(given, nullptr, 10) : otherwise;
}

// Mismatches counted by path and kind, with the first examples of each.
struct Tally
{
    std::map<std::string, uint64_t> counts;
    std::map<std::string, std::vector<std::string>> examples;
    std::map<std::string, std::map<unsigned, uint64_t>> byFactor;
    // baskets counts every basket, differing those with at least one mismatch, and fits those
    // where the exhaustive search found a fit.
    uint64_t baskets = 0, differing = 0, fits = 0;
};

const std::size_t kExamplesPerKind = 3;

void run(uint64_t firstSeed, uint64_t count, Tally& tally, std::mutex& lock, Stations& stations)
{
    for (uint64_t seed = firstSeed; seed < firstSeed + count; ++seed)
    {
        const Basket basket = drawBasket(seed);
        bool fits = false;
        const std::vector<Mismatch> found = compare(basket, stations, &fits);
        // The lock is taken only after comparing, so threads search in parallel. Tallying, and the
        // shrinking of examples below, run under the lock.
        std::lock_guard<std::mutex> hold(lock);
        ++tally.baskets;
        tally.fits += fits ? 1 : 0;
        tally.differing += found.empty() ? 0 : 1;
        for (const Mismatch& m : found)
        {
            const std::string key = m.path + ": " + m.kind;
            ++tally.counts[key];
            ++tally.byFactor[key][basket.factor];
            std::vector<std::string>& examples = tally.examples[key];
            // Only the first three baskets of each path and kind are shrunk, because shrinking
            // runs compare once for each trial removal.
            if (examples.size() < kExamplesPerKind)
            {
                const Basket small = shrink(basket, stations, m.path, m.kind);
                std::string detail;
                for (const Mismatch& again : compare(small, stations))
                {
                    // Takes the shrunk basket's own detail for the same path and kind; compare
                    // gives at most one such mismatch per path.
                    detail = again.path == m.path && again.kind == m.kind ? again.detail : detail;
                }
                examples.push_back(basket.describe() + "\n      " + m.detail + "\n    shrunk: " + small.describe() +
                                   "\n      " + detail);
            }
        }
    }
}

std::string report(const Tally& tally)
{
    std::ostringstream out;
    out << tally.baskets << " baskets, " << tally.fits << " with a fit, " << tally.differing
        << " answered otherwise than the exhaustive search\n";
    for (const auto& count : tally.counts)
    {
        out << "  " << count.first << ": " << count.second << " (by factor:";
        // at() cannot throw here, because every key counted in counts is also counted in byFactor
        // and examples in the same step.
        for (const auto& factor : tally.byFactor.at(count.first))
        {
            out << " " << factor.first << ":" << factor.second;
        }
        out << ")\n";
        for (const std::string& example : tally.examples.at(count.first))
        {
            out << "    " << example << "\n";
        }
    }
    if (!tally.counts.empty())
    {
        out << "  one basket again: SCO_DIFF_SEED=<seed> SCO_DIFF_BASKETS=1\n";
    }
    return out.str();
}

class CombinationSearchDifferentialTest : public WeightSecurityTest
{
};

// suppressed defaults to all false. It is assigned before ranges is moved from, because it reads
// ranges.size().
Basket fixed(unsigned factor, std::vector<std::vector<WeightToleranceType>> ranges, int weight,
             int required = kNoRequired, std::vector<bool> suppressed = {})
{
    Basket basket;
    basket.factor = factor;
    basket.weight = weight;
    basket.required = required;
    basket.suppressed = suppressed.empty() ? std::vector<bool>(ranges.size(), false) : suppressed;
    basket.ranges = std::move(ranges);
    basket.edge = "fixed";
    return basket;
}

// The reference folds as the range sums are defined.
TEST_F(CombinationSearchDifferentialTest, TheReferenceFoldsAsTheRangeSums)
{
    EXPECT_EQ("(300, 13)", text(sumOf(fixed(3, {{{100, 10}}, {{200, 10}}}, 0), {0, 1})));
    EXPECT_EQ("(300, 0)", text(sumOf(fixed(3, {{{100, 2}}, {{200, 2}}}, 0), {0, 1})));
    // The newest member's range first, then the sums so far.
    EXPECT_EQ("(301, 13), (302, 15), (311, 15), (312, 17)",
              text(sumOf(fixed(3, {{{100, 10}, {101, 12}}, {{201, 10}, {211, 12}}}, 0), {0, 1})));

    // And as the station's own range arithmetic, on random lists.
    Stations stations;
    // Seed 7 fixes all 2000 rounds, so a failure here repeats on every run.
    Draw draw(7);
    for (int round = 0; round < 2000; ++round)
    {
        const unsigned factor = unsigned(draw(1, 10));
        Basket basket = fixed(factor, {}, 0);
        std::vector<std::size_t> members;
        std::vector<WeightToleranceType> folded;
        for (int i = draw(1, 4); i > 0; --i)
        {
            std::vector<WeightToleranceType> ranges;
            for (int r = draw(1, 3); r > 0; --r)
            {
                const int average = draw(0, 3000);
                ranges.push_back(WeightToleranceType{average, drawTolerance(draw, factor, average)});
            }
            members.push_back(basket.ranges.size());
            basket.ranges.push_back(ranges);
            // folded is passed again for each article, so after the loop it must hold the
            // station's sums over all members, in the same order as sumOf.
            ASSERT_TRUE(stations[factor].logic->getWeightRangeSum(ranges, folded));
        }
        ASSERT_EQ(text(sums(folded)), text(sumOf(basket, members))) << "factor " << factor;
    }
}

// Rows whose answers are known: the reference gives them, and so does the station.
TEST_F(CombinationSearchDifferentialTest, KnownBaskets)
{
    struct Row
    {
        const char* name;
        Basket basket;
        std::vector<std::size_t> members; // what the exhaustive search answers
    };
    // Worked rows: (1000, 92) alone fits from 908, while 907 fails. At factor 5 one 250 ± 20 holds
    // 270, and the pair gives 500 ± 28, which reaches 528. With a2 required, the fitting {a0,a1}
    // is skipped and {a2} at 300 ± 10 is the answer.
    const std::vector<Row> rows = {
        // A sum that fits by its own tolerance, above it an article taken or
        // not: the first article alone fits on its lowest gram.
        {"lowest gram of the first, a tolerance-free article above", fixed(3, {{{1000, 92}}, {{5000, 0}}}, 908), {0}},
        {"one gram below it", fixed(3, {{{1000, 92}}, {{5000, 0}}}, 907), {}},
        {"{a, b} before {d}", fixed(3, {{{100, 10}}, {{200, 10}}, {{300, 10}}}, 300), {0, 1}},
        {"the required one", fixed(3, {{{100, 10}}, {{200, 10}}, {{300, 10}}}, 300, 2), {2}},
        {"duplicate articles, the first taken", fixed(5, {{{250, 20}}, {{250, 20}}}, 270), {0}},
        {"both duplicates", fixed(5, {{{250, 20}}, {{250, 20}}}, 528), {0, 1}},
    };
    Stations stations;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name + std::string(": ") + row.basket.describe());
        EXPECT_EQ(text(row.members), text(reference(row.basket).members));
        for (const Mismatch& m : compare(row.basket, stations))
        {
            ADD_FAILURE() << m.path << ": " << m.kind << "; " << m.detail;
        }
    }

    // The handler's conclusions where no ranged combination fits.
    const Basket unranged = fixed(3, {{{100, 10}}, {}}, 900);
    EXPECT_EQ("a1", text(handlerReference(unranged, reference(unranged)).matched));
    const Basket suppressed = fixed(3, {{{100, 10}}, {{200, 10}}}, 900, kNoRequired, {false, true});
    EXPECT_EQ("a1", text(handlerReference(suppressed, reference(suppressed)).matched));
    const Basket twoUnranged = fixed(3, {{{100, 10}}, {}, {}}, 900);
    EXPECT_EQ("nothing", text(handlerReference(twoUnranged, reference(twoUnranged)).matched));
    for (const Basket& basket : {unranged, suppressed, twoUnranged})
    {
        for (const Mismatch& m : compare(basket, stations))
        {
            ADD_FAILURE() << basket.describe() << "; " << m.path << ": " << m.kind << "; " << m.detail;
        }
    }
}

// Random baskets over every edge. The suite runs the seeds from 1 on; the
// environment sets the first seed, the number of baskets and of threads.
TEST_F(CombinationSearchDifferentialTest, RandomBasketsOnEveryEdge)
{
    const uint64_t firstSeed = fromEnvironment("SCO_DIFF_SEED", 1);
    const uint64_t count = fromEnvironment("SCO_DIFF_BASKETS", 15000);
    // The thread count is clamped to the range 1 to count, so no thread gets zero baskets.
    const uint64_t threads = std::max<uint64_t>(1, std::min<uint64_t>(fromEnvironment("SCO_DIFF_THREADS", 1), count));
    const auto started = std::chrono::steady_clock::now();
    Tally tally;
    std::mutex lock;
    std::vector<std::thread> workers;
    // Each thread takes a contiguous run of seeds, and the last thread also takes the remainder.
    // For example, 15000 baskets on 7 threads gives 2142 each and 2148 to the last.
    const uint64_t share = count / threads;
    for (uint64_t t = 0; t < threads; ++t)
    {
        const uint64_t from = firstSeed + t * share;
        const uint64_t baskets = t + 1 == threads ? count - t * share : share;
        workers.emplace_back([from, baskets, &tally, &lock] {
            Stations stations;
            run(from, baskets, tally, lock, stations);
        });
    }
    for (std::thread& worker : workers)
    {
        worker.join();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const std::string summary = report(tally);
    std::printf("seeds %llu..%llu in %.1f s: %s", static_cast<unsigned long long>(firstSeed),
                static_cast<unsigned long long>(firstSeed + count - 1), seconds, summary.c_str());
    EXPECT_EQ(0u, tally.differing) << summary;
    // More than a quarter of the baskets must fit, which keeps the generator's weights on edges
    // that matter and not in empty ground.
    EXPECT_GT(tally.fits, tally.baskets / 4);
}

} // namespace
