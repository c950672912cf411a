#pragma once

// The combination search as it was before the windows per suffix: one global
// tolerance bound for every table window and a budget of 2^23 steps. Kept
// unchanged as the baseline of the weight-match benchmark and the survey.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "LibFlowLogic/Source/WeightSecurityLogic/WeightDatabaseLogic.h"
#include "LibFlowLogic/Source/WeightSecurityLogic/WeightToleranceType.h"

namespace zarn {
namespace sco {
namespace bench {


// The combination search of the weight matching. Among articles with weight
// ranges it finds the first combination in counter order (bit i of the counter
// takes article i) of which some range sum holds the weight; a range sum is
// WeightDatabaseLogic's fold of one range per member, in the members' order.
// The answer is the one of weighing every combination and every range sum,
// reached without building them.
//
// A sum's average is the sum of its members' averages; its tolerance is folded
// from the lowest member up, and the fold only grows with what came before. So
// for the lower articles a table keeps, per reachable sum of averages, the
// largest tolerance any choice of them reaches: a choice of the upper members
// holds the weight with some lower ones exactly when it does with a table
// entry. The tables are built once per search; the members are then decided
// from the highest article down (left out before taken: counter order), and
// every choice taken is known to lead to a fit.
//
// Most baskets are answered faster by a first try that prunes with bounds of
// what partial combinations can still become; the tables decide where that
// try runs out of its small budget of steps.
//
// The work is bounded by a budget of steps (table entries made, entries
// looked at, choices kept); past it the search gives up rather than hold the
// state machine's thread. Only input built to defeat the tables reaches it.
class PreviousCombinationSearch
{
public:
    enum class Outcome
    {
        Fit,         // a combination holds the weight
        NothingFits, // none does
        OverBudget   // the budget ran out before an answer
    };

    // Steps of the first try by bounds before the tables take over.
    static constexpr uint64_t kFirstTryBudget = uint64_t(1) << 16;

    // ranges: one list per article, in the articles' order (kept by reference).
    // firstTryBudget 0 leaves the whole search to the tables.
    PreviousCombinationSearch(const WeightDatabaseLogic& logic,
                            const std::vector<const std::vector<WeightToleranceType>*>& ranges, int weight,
                            bool upperLimitOnly, uint64_t budget, uint64_t firstTryBudget = kFirstTryBudget);

    // The first fitting combination; when required is not empty, the first
    // that holds an article flagged in it. members: indices in ascending
    // order. fitting gets the combination's sums that hold the weight, in the
    // sum's order, but never more than kMaxRangeSums + 1 of them (more than any
    // range sum may take). Without such a combination, fitWithoutRequired gets
    // the first one that fits without a required article (empty when none does).
    Outcome find(const std::vector<bool>& required, std::vector<std::size_t>& members,
                 std::vector<WeightToleranceType>& fitting, std::vector<std::size_t>& fitWithoutRequired);

    // Called with the members of each combination weighed range by range.
    std::function<void(const std::vector<std::size_t>&)> onWeighed;

    uint64_t steps() const { return m_steps; }
    // The most table entries held at once (8 bytes each).
    std::size_t peakEntries() const { return m_peakEntries; }

private:
    // A reachable sum of averages with the largest tolerance reaching it.
    struct Entry
    {
        int32_t average;
        int32_t tolerance;
    };
    typedef std::vector<Entry> Table;
    struct Range
    {
        int32_t average;
        int32_t tolerance; // not below 0: the fold and the fit test take a negative one as 0
    };
    struct Article
    {
        std::size_t index; // in the caller's list
        const std::vector<WeightToleranceType>* given;
        std::vector<Range> ranges;
        int64_t minAverage = 0;
        int64_t maxAverage = 0;
        double maxQuotient2 = 0; // largest squared tolerance quotient
        bool required = false;
    };
    bool spend(uint64_t steps);
    void hold(std::size_t entries);
    bool buildTables(bool requirement);
    bool extend(const Table& keep, const Table& shift, const Article& article, bool singles, int64_t low,
                int64_t high, int64_t sure, Table& into);
    int64_t halfWidth(double lowerQuotients2, double upperQuotients2) const;
    bool fits(int64_t average, int64_t tolerance) const;
    int32_t foldFrom(int32_t tolerance, const int32_t* upper, std::size_t depth);
    bool anyFit(const Table& table, bool alone, int64_t upperAverage, const int32_t* upper, std::size_t depth,
                double lowerQuotients2, double upperQuotients2);
    bool fitsWith(const std::vector<std::size_t>& members, int below, bool need);
    bool firstCombination(bool requirement, std::vector<std::size_t>& members);
    bool weighCombination(const std::vector<std::size_t>& members, std::vector<WeightToleranceType>& fitting);
    bool enumerate(std::size_t level, int64_t upperAverage, double upperQuotients2);

    const WeightDatabaseLogic& m_logic;
    const int64_t m_weight;
    const bool m_upperLimitOnly;
    const uint64_t m_budget;
    const uint64_t m_firstTryBudget;
    uint64_t m_steps = 0;
    uint64_t m_firstTrySteps = 0; // spent by the first try, outside the tables' budget
    bool m_overBudget = false;
    bool m_bounded = true; // no sum can saturate, so the sums add up
    unsigned m_factor;
    const std::vector<const std::vector<WeightToleranceType>*> m_ranges;
    int64_t m_toleranceBound = 0; // no sum's tolerance passes it
    std::vector<Article> m_articles; // those with ranges, in order
    std::vector<double> m_lowerQuotients2; // [i]: largest squared quotients of articles 0..i-1 added
    bool m_requirement = false;
    // [i]: sums of nonempty choices among articles 0..i-1, and those that hold a required article.
    std::vector<Table> m_any;
    std::vector<Table> m_required;
    std::size_t m_entries = 0;
    std::size_t m_peakEntries = 0;
    Table m_scratch[2];

    // Tolerances folded through the upper members, per quotient of the lower ones' tolerance.
    std::vector<int32_t> m_memo;
    std::vector<uint32_t> m_memoStamp;
    uint32_t m_stamp = 0;

    // The combination being weighed range by range.
    std::vector<const Article*> m_members;
    std::vector<Table> m_below; // [j]: sums of members 0..j-1, all taken
    std::vector<int32_t> m_chosen; // tolerances of the members chosen, highest first
    std::vector<std::size_t> m_choice;
    std::vector<WeightToleranceType>* m_fitting = nullptr;
};



namespace {

// Table entries and kept choices held at once: 4 MB of entries.
const std::size_t kMaxEntries = std::size_t(1) << 19;
// Folds remembered per lower tolerance quotient; larger quotients are folded each time.
const std::size_t kMaxMemo = std::size_t(1) << 16;

} // namespace

namespace {

// The first try: the bounds of what a partial combination's sums can still
// become leave out all its extensions at once when none of them can hold the
// weight, and partial choices that led nowhere are remembered. It answers
// most baskets in a few hundred steps but can take millions on some; past its
// own small budget the tables decide. Both answer as the exhaustive search.
class BoundsSearch
{
public:
    typedef PreviousCombinationSearch::Outcome Outcome;

    BoundsSearch(const WeightDatabaseLogic& logic, const std::vector<const std::vector<WeightToleranceType>*>& ranges,
                 int64_t weight, bool upperLimitOnly, uint64_t budget, unsigned factor,
                 const std::function<void(const std::vector<std::size_t>&)>& onWeighed)
        : m_logic(logic), m_weight(weight), m_upperLimitOnly(upperLimitOnly), m_budget(budget), m_factor(factor),
          m_onWeighed(onWeighed)
    {
        int64_t tolerances = 0;
        for (std::size_t i = 0; i < ranges.size(); ++i)
        {
            if (ranges[i]->empty())
            {
                continue;
            }
            Article article;
            article.index = i;
            bool first = true;
            for (const WeightToleranceType& given : *ranges[i])
            {
                Range range;
                range.range = given;
                range.tolerance = given.tolerance < 0 ? 0 : given.tolerance;
                range.quotient = static_cast<uint32_t>(range.tolerance) / m_factor;
                const double quotient = static_cast<double>(range.quotient);
                range.quotient2 = quotient * quotient;
                const int64_t lower = static_cast<int64_t>(given.average) - range.tolerance;
                const int64_t upper = static_cast<int64_t>(given.average) + range.tolerance;
                Bounds& own = article.own;
                own.minLower = first ? lower : std::min(own.minLower, lower);
                own.maxUpper = first ? upper : std::max(own.maxUpper, upper);
                own.minAverage = first ? given.average : std::min<int64_t>(own.minAverage, given.average);
                own.maxAverage = first ? given.average : std::max<int64_t>(own.maxAverage, given.average);
                own.tolerances = std::max(own.tolerances, range.tolerance);
                own.quotients2 = std::max(own.quotients2, range.quotient2);
                own.count = 1;
                first = false;
                article.ranges.push_back(range);
            }
            // Left out, a member adds nothing: only what moves a sum towards the weight counts.
            article.optional = article.own;
            article.optional.minLower = std::min<int64_t>(0, article.own.minLower);
            article.optional.maxUpper = std::max<int64_t>(0, article.own.maxUpper);
            article.optional.minAverage = std::min<int64_t>(0, article.own.minAverage);
            article.optional.maxAverage = std::max<int64_t>(0, article.own.maxAverage);
            tolerances += article.own.tolerances;
            m_articles.push_back(article);
        }
        m_usable = tolerances <= std::numeric_limits<int32_t>::max();
        m_optionals.resize(m_articles.size() + 1);
        for (std::size_t h = 0; h < m_articles.size(); ++h)
        {
            m_optionals[h + 1] = m_optionals[h].plus(m_articles[h].optional);
        }
    }

    // As PreviousCombinationSearch::find; only called where no sum can saturate.
    Outcome find(const std::vector<bool>& required, std::vector<std::size_t>& members,
                 std::vector<WeightToleranceType>& fitting, std::vector<std::size_t>& fitWithoutRequired)
    {
        m_required.assign(m_articles.size(), false);
        m_lowestRequired = m_articles.size();
        for (std::size_t k = 0; k < m_articles.size(); ++k)
        {
            if (m_articles[k].index < required.size() && required[m_articles[k].index])
            {
                m_required[k] = true;
                m_lowestRequired = std::min(m_lowestRequired, k);
            }
        }
        const bool requirement = !required.empty();
        std::vector<std::size_t> top;
        const bool found =
            visit(top, Bounds(), m_articles.size(), false, requirement ? Phase::Required : Phase::Others);
        if (m_overBudget)
        {
            return Outcome::OverBudget;
        }
        if (found)
        {
            std::vector<WeightToleranceType> sums;
            weigh(m_found, &sums);
            if (m_overBudget)
            {
                return Outcome::OverBudget;
            }
            for (std::size_t k : m_found)
            {
                members.push_back(m_articles[k].index);
            }
            fitting.insert(fitting.end(), sums.begin(), sums.end());
            return Outcome::Fit;
        }
        if (requirement)
        {
            top.clear();
            if (visit(top, Bounds(), m_articles.size(), false, Phase::Others))
            {
                for (std::size_t k : m_found)
                {
                    fitWithoutRequired.push_back(m_articles[k].index);
                }
            }
            if (m_overBudget)
            {
                fitWithoutRequired.clear();
                return Outcome::OverBudget;
            }
        }
        return Outcome::NothingFits;
    }

    uint64_t steps() const { return m_steps; }
    // Whether the bounds hold: no sum of tolerances saturates (the averages are checked by the caller).
    bool usable() const { return m_usable; }

private:
    // What a set of members can add to a sum: extremes of the sum of lower
    // limits, upper limits and averages, and what bounds the combined tolerance.
    struct Bounds
    {
        int64_t minLower = 0;
        int64_t maxUpper = 0;
        int64_t minAverage = 0;
        int64_t maxAverage = 0;
        int64_t tolerances = 0; // sum of the largest tolerances
        double quotients2 = 0;  // sum of the largest squared tolerance quotients
        int64_t count = 0;      // most members

        Bounds plus(const Bounds& other) const
        {
            Bounds sum;
            sum.minLower = minLower + other.minLower;
            sum.maxUpper = maxUpper + other.maxUpper;
            sum.minAverage = minAverage + other.minAverage;
            sum.maxAverage = maxAverage + other.maxAverage;
            sum.tolerances = tolerances + other.tolerances;
            sum.quotients2 = quotients2 + other.quotients2;
            sum.count = count + other.count;
            return sum;
        }
    };
    struct Range
    {
        WeightToleranceType range;
        int64_t tolerance; // not below 0
        uint32_t quotient;
        double quotient2;
    };
    struct Article
    {
        std::size_t index;
        std::vector<Range> ranges;
        Bounds own;      // as a member
        Bounds optional; // as a member that may be left out
    };
    enum class Phase
    {
        Required,
        Others
    };
    // A partial choice that led nowhere: the upper members' tolerance
    // quotients in order (only they enter the fold), as a node of the tree of
    // such sequences, and the sum of their averages.
    struct State
    {
        uint32_t quotients;
        int64_t average;
        bool operator==(const State& other) const
        {
            return quotients == other.quotients && average == other.average;
        }
    };
    struct StateHash
    {
        std::size_t operator()(const State& s) const
        {
            return std::hash<uint64_t>()(static_cast<uint64_t>(s.average) * 0x9E3779B97F4A7C15ull ^ s.quotients);
        }
    };

    int64_t toleranceBound(const Bounds& bounds) const
    {
        if (bounds.count <= 0)
        {
            return 0;
        }
        const double steps = bounds.count > 2 ? static_cast<double>(bounds.count - 2) * 0.5 : 0.0;
        const double spread = m_factor * (std::sqrt(bounds.quotients2) + steps) + m_factor + 1.0;
        if (spread >= static_cast<double>(bounds.tolerances))
        {
            return bounds.tolerances;
        }
        return static_cast<int64_t>(std::ceil(spread));
    }

    bool mayHold(const Bounds& bounds) const
    {
        if (m_weight > bounds.maxUpper || (!m_upperLimitOnly && m_weight < bounds.minLower))
        {
            return false;
        }
        const int64_t tolerance = toleranceBound(bounds);
        return m_weight <= bounds.maxAverage + tolerance &&
               (m_upperLimitOnly || m_weight >= bounds.minAverage - tolerance);
    }

    bool spend(uint64_t steps)
    {
        m_steps += steps;
        if (m_steps > m_budget)
        {
            m_overBudget = true;
        }
        return !m_overBudget;
    }

    // Counter order compares the highest member first, then the next highest,
    // and a combination comes before those that add lower members to it. So
    // the combinations are visited as sequences of descending members, each
    // before its extensions, with the next member taken in ascending order.
    bool visit(std::vector<std::size_t>& top, const Bounds& above, std::size_t below, bool topHoldsRequired,
               Phase phase)
    {
        for (std::size_t i = 0; i < below; ++i)
        {
            if (!spend(1))
            {
                return false;
            }
            const bool holds = topHoldsRequired || m_required[i];
            if (phase == Phase::Required && !holds && m_lowestRequired >= i)
            {
                continue; // no extension can take a required article
            }
            const Bounds combination = above.plus(m_articles[i].own);
            if (!mayHold(combination.plus(m_optionals[i])))
            {
                continue;
            }
            top.push_back(i);
            if (phase == Phase::Required ? holds : !holds)
            {
                const std::vector<std::size_t> members(top.rbegin(), top.rend());
                if (weigh(members, nullptr))
                {
                    m_found = members;
                    return true;
                }
                if (m_overBudget)
                {
                    return false;
                }
            }
            if (visit(top, combination, i, holds, phase))
            {
                return true;
            }
            if (m_overBudget)
            {
                return false;
            }
            top.pop_back();
        }
        return false;
    }

    bool weigh(const std::vector<std::size_t>& members, std::vector<WeightToleranceType>* fitting)
    {
        if (m_onWeighed && fitting == nullptr)
        {
            std::vector<std::size_t> indices;
            for (std::size_t k : members)
            {
                indices.push_back(m_articles[k].index);
            }
            m_onWeighed(indices);
        }
        const std::size_t count = members.size();
        m_members.clear();
        m_rest.assign(count + 1, Bounds());
        for (std::size_t j = 0; j < count; ++j)
        {
            m_members.push_back(&m_articles[members[j]]);
            m_rest[j + 1] = m_rest[j].plus(m_members[j]->own);
        }
        if (count == 0 || !mayHold(m_rest[count]))
        {
            return false;
        }
        m_choice.assign(count, 0);
        m_fitting = fitting;
        m_noFit.clear();
        m_sequences.clear();
        const bool stopped = weighFrom(count, Bounds(), 0);
        return fitting == nullptr ? stopped : !fitting->empty();
    }

    // The sum's order: the last member's range varies slowest, the first
    // member's fastest. The ranges are chosen in that order, last member first.
    // sequence: the node of the quotients chosen so far (0: none).
    bool weighFrom(std::size_t level, const Bounds& chosen, uint32_t sequence)
    {
        const Article& article = *m_members[level - 1];
        for (std::size_t c = 0; c < article.ranges.size(); ++c)
        {
            if (!spend(1))
            {
                return false;
            }
            const Range& range = article.ranges[c];
            Bounds exact;
            exact.minLower = static_cast<int64_t>(range.range.average) - range.tolerance;
            exact.maxUpper = static_cast<int64_t>(range.range.average) + range.tolerance;
            exact.minAverage = range.range.average;
            exact.maxAverage = range.range.average;
            exact.tolerances = range.tolerance;
            exact.quotients2 = range.quotient2;
            exact.count = 1;
            const Bounds next = chosen.plus(exact);
            m_choice[level - 1] = c;
            if (!mayHold(next.plus(m_rest[level - 1])))
            {
                continue;
            }
            if (level > 1)
            {
                const uint64_t edge = (static_cast<uint64_t>(sequence) << 32) | range.quotient;
                const auto node =
                    m_sequences.emplace(edge, static_cast<uint32_t>(m_sequences.size() + 1)).first->second;
                const State state{node, next.minAverage};
                const std::size_t found = m_fitting == nullptr ? 0 : m_fitting->size();
                if (m_noFit.count(state) == 0)
                {
                    if (weighFrom(level - 1, next, node) || m_overBudget)
                    {
                        return !m_overBudget;
                    }
                    if (m_fitting == nullptr || m_fitting->size() == found)
                    {
                        m_noFit.insert(state);
                    }
                }
                continue;
            }
            WeightToleranceType sum;
            if (!exactFit(sum))
            {
                if (m_overBudget)
                {
                    return false;
                }
                continue;
            }
            if (m_fitting == nullptr)
            {
                return true;
            }
            m_fitting->push_back(sum);
            if (m_fitting->size() > WeightDatabaseLogic::kMaxRangeSums)
            {
                return true;
            }
        }
        return false;
    }

    // The sum as WeightDatabaseLogic folds it, members in order, and the fit test of its ranges.
    bool exactFit(WeightToleranceType& sum)
    {
        if (!spend(m_members.size()))
        {
            return false;
        }
        sum = m_members[0]->ranges[m_choice[0]].range;
        for (std::size_t j = 1; j < m_members.size(); ++j)
        {
            const WeightToleranceType& range = m_members[j]->ranges[m_choice[j]].range;
            sum.tolerance = m_logic.combineTolerances(sum.tolerance, range.tolerance, true);
            sum.average = WeightDatabaseLogic::saturate(static_cast<int64_t>(sum.average) + range.average);
        }
        const int64_t tolerance = sum.tolerance < 0 ? 0 : sum.tolerance;
        return m_weight <= sum.average + tolerance && (m_upperLimitOnly || m_weight >= sum.average - tolerance);
    }

    const WeightDatabaseLogic& m_logic;
    const int64_t m_weight;
    const bool m_upperLimitOnly;
    const uint64_t m_budget;
    const unsigned m_factor;
    const std::function<void(const std::vector<std::size_t>&)>& m_onWeighed;
    uint64_t m_steps = 0;
    bool m_overBudget = false;
    bool m_usable = true;
    std::vector<bool> m_required;
    std::size_t m_lowestRequired = 0;
    std::vector<Article> m_articles;
    std::vector<Bounds> m_optionals; // [h]: what articles 0..h-1 may add
    std::vector<std::size_t> m_found;
    std::vector<const Article*> m_members;
    std::vector<Bounds> m_rest; // [j]: members 0..j-1
    std::vector<std::size_t> m_choice;
    std::vector<WeightToleranceType>* m_fitting = nullptr;
    std::unordered_map<uint64_t, uint32_t> m_sequences; // (parent node, quotient) -> node
    std::unordered_set<State, StateHash> m_noFit;
};

} // namespace

// Why the tables decide exactly. The fold combines a tolerance T with a
// member's t as f * sqrt(Q^2 + q^2) + 0.5, truncated, Q and q being the whole
// quotients by the factor f: it never falls when T grows, and neither does the
// fit test. So among the lower choices with one sum of averages the one of
// the largest tolerance fits whenever any does, whatever upper members follow.
//
// Why the windows hold. After k >= 2 members Q <= sqrt(sum of q^2) +
// (k - 1) / (2 f) (each step adds at most 1/(2 f), and sqrt((S + e)^2 + q^2)
// <= sqrt(S^2 + q^2) + e), so the tolerance is at most f * sqrt(sum of q^2) +
// (k - 1) / 2; one member's tolerance is below f * (q + 1).

inline PreviousCombinationSearch::PreviousCombinationSearch(const WeightDatabaseLogic& logic,
                                                 const std::vector<const std::vector<WeightToleranceType>*>& ranges,
                                                 int weight, bool upperLimitOnly, uint64_t budget,
                                                 uint64_t firstTryBudget)
    : m_logic(logic), m_weight(weight), m_upperLimitOnly(upperLimitOnly), m_budget(budget),
      m_firstTryBudget(std::min(budget, firstTryBudget)), m_factor(std::max(1u, logic.toleranceFactor())),
      m_ranges(ranges)
{
    int64_t magnitude = 0;
    m_lowerQuotients2.push_back(0);
    for (std::size_t i = 0; i < ranges.size(); ++i)
    {
        // An article without ranges leaves every sum as it is, so a combination
        // with it fits only where the same combination without it, which comes
        // first, fits already: it never decides.
        if (ranges[i]->empty())
        {
            continue;
        }
        Article article;
        article.index = i;
        article.given = ranges[i];
        bool first = true;
        for (const WeightToleranceType& given : *ranges[i])
        {
            Range range;
            range.average = given.average;
            range.tolerance = given.tolerance < 0 ? 0 : given.tolerance;
            const double quotient = static_cast<double>(static_cast<uint32_t>(range.tolerance) / m_factor);
            article.minAverage = first ? given.average : std::min<int64_t>(article.minAverage, given.average);
            article.maxAverage = first ? given.average : std::max<int64_t>(article.maxAverage, given.average);
            article.maxQuotient2 = std::max(article.maxQuotient2, quotient * quotient);
            first = false;
            article.ranges.push_back(range);
        }
        magnitude += std::max(std::llabs(article.minAverage), std::llabs(article.maxAverage));
        m_lowerQuotients2.push_back(m_lowerQuotients2.back() + article.maxQuotient2);
        m_articles.push_back(article);
    }
    // Where a sum could saturate, sums do not add up: such a basket is refused.
    m_bounded = magnitude <= std::numeric_limits<int32_t>::max();
    m_toleranceBound = halfWidth(m_lowerQuotients2.back(), 0);
}

inline int64_t PreviousCombinationSearch::halfWidth(double lowerQuotients2, double upperQuotients2) const
{
    const double members = static_cast<double>(m_articles.size());
    const double bound = m_factor * std::sqrt(lowerQuotients2 + upperQuotients2) + members * 0.5 + m_factor + 2.0;
    return bound >= static_cast<double>(std::numeric_limits<int32_t>::max())
               ? std::numeric_limits<int32_t>::max()
               : static_cast<int64_t>(bound);
}

inline bool PreviousCombinationSearch::fits(int64_t average, int64_t tolerance) const
{
    if (tolerance < 0)
    {
        tolerance = 0;
    }
    return m_weight <= average + tolerance && (m_upperLimitOnly || m_weight >= average - tolerance);
}

inline bool PreviousCombinationSearch::spend(uint64_t steps)
{
    m_steps += steps;
    if (m_steps - m_firstTrySteps > m_budget)
    {
        m_overBudget = true;
    }
    return !m_overBudget;
}

inline void PreviousCombinationSearch::hold(std::size_t entries)
{
    m_peakEntries = std::max(m_peakEntries, entries);
    if (entries > kMaxEntries)
    {
        m_overBudget = true;
    }
}

inline PreviousCombinationSearch::Outcome PreviousCombinationSearch::find(const std::vector<bool>& required,
                                                               std::vector<std::size_t>& members,
                                                               std::vector<WeightToleranceType>& fitting,
                                                               std::vector<std::size_t>& fitWithoutRequired)
{
    members.clear();
    fitWithoutRequired.clear();
    if (!m_bounded)
    {
        m_overBudget = true;
        return Outcome::OverBudget;
    }
    BoundsSearch first(m_logic, m_ranges, m_weight, m_upperLimitOnly, m_firstTryBudget, m_factor, onWeighed);
    if (m_firstTryBudget > 0 && first.usable())
    {
        const Outcome outcome = first.find(required, members, fitting, fitWithoutRequired);
        m_steps = m_firstTrySteps = first.steps();
        if (outcome != Outcome::OverBudget)
        {
            return outcome;
        }
        members.clear();
        fitWithoutRequired.clear();
    }
    const bool requirement = !required.empty();
    for (Article& article : m_articles)
    {
        article.required = article.index < required.size() && required[article.index];
    }
    if (m_articles.empty())
    {
        return Outcome::NothingFits;
    }
    if (!buildTables(requirement))
    {
        return Outcome::OverBudget;
    }
    std::vector<std::size_t> found;
    if (firstCombination(requirement, found))
    {
        std::vector<WeightToleranceType> sums;
        weighCombination(found, sums);
        if (m_overBudget)
        {
            return Outcome::OverBudget;
        }
        for (std::size_t k : found)
        {
            members.push_back(m_articles[k].index);
        }
        fitting.insert(fitting.end(), sums.begin(), sums.end());
        return Outcome::Fit;
    }
    if (m_overBudget)
    {
        return Outcome::OverBudget;
    }
    // None with a required article fits: the first that fits at all lacks one.
    if (requirement && firstCombination(false, found))
    {
        for (std::size_t k : found)
        {
            fitWithoutRequired.push_back(m_articles[k].index);
        }
    }
    return m_overBudget ? Outcome::OverBudget : Outcome::NothingFits;
}

inline bool PreviousCombinationSearch::buildTables(bool requirement)
{
    const std::size_t n = m_articles.size();
    // What the articles from i up may still add to a sum, taken or left out.
    std::vector<int64_t> mostAbove(n + 1, 0);
    std::vector<int64_t> leastAbove(n + 1, 0);
    for (std::size_t i = n; i-- > 0;)
    {
        mostAbove[i] = mostAbove[i + 1] + std::max<int64_t>(0, m_articles[i].maxAverage);
        leastAbove[i] = leastAbove[i + 1] + std::min<int64_t>(0, m_articles[i].minAverage);
    }
    m_requirement = requirement;
    m_any.assign(n + 1, Table());
    m_required.assign(requirement ? n + 1 : 0, Table());
    m_entries = 0;
    for (std::size_t i = 0; i < n; ++i)
    {
        const Article& article = m_articles[i];
        // A lower sum is kept while some upper choice can bring it to the weight.
        const int64_t low = m_weight - m_toleranceBound - mostAbove[i + 1];
        const int64_t high =
            m_upperLimitOnly ? std::numeric_limits<int64_t>::max() : m_weight + m_toleranceBound - leastAbove[i + 1];
        const int64_t sure = m_upperLimitOnly ? m_weight - leastAbove[i + 1] : std::numeric_limits<int64_t>::max();
        if (!extend(m_any[i], m_any[i], article, true, low, high, sure, m_any[i + 1]))
        {
            return false;
        }
        if (requirement &&
            !extend(m_required[i], article.required ? m_any[i] : m_required[i], article, article.required, low, high,
                    sure, m_required[i + 1]))
        {
            return false;
        }
    }
    return true;
}

// into: the sums of keep, and those of shift with one of the article's ranges
// added (and the ranges alone with singles), within low..high, the largest
// tolerance per sum. At or above sure every completion fits: one such sum serves.
inline bool PreviousCombinationSearch::extend(const Table& keep, const Table& shift, const Article& article, bool singles,
                                     int64_t low, int64_t high, int64_t sure, Table& into)
{
    const std::size_t made = keep.size() + shift.size() * article.ranges.size() + (singles ? article.ranges.size() : 0);
    hold(m_entries + made);
    if (!spend(made))
    {
        return false;
    }
    into.clear();
    into.reserve(made);
    const auto add = [&](int64_t average, int32_t tolerance) {
        if (average >= low && average <= high)
        {
            into.push_back(Entry{static_cast<int32_t>(average), tolerance});
        }
    };
    for (const Entry& entry : keep)
    {
        add(entry.average, entry.tolerance);
    }
    for (const Range& range : article.ranges)
    {
        for (const Entry& entry : shift)
        {
            add(static_cast<int64_t>(entry.average) + range.average,
                m_logic.combineTolerances(entry.tolerance, range.tolerance, true));
        }
        if (singles)
        {
            add(range.average, range.tolerance);
        }
    }
    std::sort(into.begin(), into.end(), [](const Entry& a, const Entry& b) {
        return a.average != b.average ? a.average < b.average : a.tolerance > b.tolerance;
    });
    std::size_t kept = 0;
    for (std::size_t k = 0; k < into.size(); ++k)
    {
        if (kept > 0 && (into[kept - 1].average == into[k].average || into[kept - 1].average >= sure))
        {
            continue;
        }
        into[kept++] = into[k];
    }
    into.resize(kept);
    into.shrink_to_fit();
    m_entries += kept;
    return true;
}

// The tolerance after the upper members (highest first in upper), entered with
// a lower tolerance; only its quotient counts.
inline int32_t PreviousCombinationSearch::foldFrom(int32_t tolerance, const int32_t* upper, std::size_t depth)
{
    const std::size_t quotient = static_cast<uint32_t>(tolerance) / m_factor;
    if (quotient < m_memo.size() && m_memoStamp[quotient] == m_stamp)
    {
        return m_memo[quotient];
    }
    spend(depth);
    int32_t folded = tolerance;
    for (std::size_t j = depth; j-- > 0;)
    {
        folded = m_logic.combineTolerances(folded, upper[j], true);
    }
    if (quotient < kMaxMemo)
    {
        if (quotient >= m_memo.size())
        {
            m_memo.resize(quotient + 1, 0);
            m_memoStamp.resize(quotient + 1, 0);
        }
        m_memo[quotient] = folded;
        m_memoStamp[quotient] = m_stamp;
    }
    return folded;
}

// Whether the upper members' choice (sum upperAverage, tolerances upper) holds
// the weight together with some lower choice of the table, or alone.
inline bool PreviousCombinationSearch::anyFit(const Table& table, bool alone, int64_t upperAverage, const int32_t* upper,
                                     std::size_t depth, double lowerQuotients2, double upperQuotients2)
{
    if (alone && depth > 0)
    {
        spend(depth);
        int32_t folded = upper[depth - 1];
        for (std::size_t j = depth - 1; j-- > 0;)
        {
            folded = m_logic.combineTolerances(folded, upper[j], true);
        }
        if (fits(upperAverage, folded))
        {
            return true;
        }
    }
    if (table.empty() || m_overBudget)
    {
        return false;
    }
    const int64_t target = m_weight - upperAverage;
    if (m_upperLimitOnly && table.back().average >= target)
    {
        return true;
    }
    const int64_t half = halfWidth(lowerQuotients2, upperQuotients2);
    auto entry = std::lower_bound(table.begin(), table.end(), target - half,
                                  [](const Entry& e, int64_t value) { return e.average < value; });
    if (++m_stamp == 0)
    {
        std::fill(m_memoStamp.begin(), m_memoStamp.end(), 0);
        m_stamp = 1;
    }
    for (; entry != table.end() && entry->average <= target + half; ++entry)
    {
        if (!spend(1))
        {
            return false;
        }
        const int32_t folded = depth == 0 ? entry->tolerance : foldFrom(entry->tolerance, upper, depth);
        if (fits(upperAverage + entry->average, folded))
        {
            return true;
        }
    }
    return false;
}

// Whether the members (ascending, each with any of its ranges) hold the
// weight together with some choice among articles 0..below-1 (below 0: alone).
// The lower sums are folded on through the members, the largest tolerance
// per sum kept, as the tables are built.
inline bool PreviousCombinationSearch::fitsWith(const std::vector<std::size_t>& members, int below, bool need)
{
    // What the members from j on add, all taken.
    std::vector<int64_t> mostAbove(members.size() + 1, 0);
    std::vector<int64_t> leastAbove(members.size() + 1, 0);
    for (std::size_t j = members.size(); j-- > 0;)
    {
        mostAbove[j] = mostAbove[j + 1] + m_articles[members[j]].maxAverage;
        leastAbove[j] = leastAbove[j + 1] + m_articles[members[j]].minAverage;
    }
    Table& current = m_scratch[0];
    Table& next = m_scratch[1];
    current.clear();
    std::size_t first = 0;
    if (below < 0)
    {
        if (members.empty())
        {
            return false;
        }
        const Table none;
        const int64_t low = m_weight - m_toleranceBound - mostAbove[1];
        const int64_t high =
            m_upperLimitOnly ? std::numeric_limits<int64_t>::max() : m_weight + m_toleranceBound - leastAbove[1];
        const int64_t sure = m_upperLimitOnly ? m_weight - leastAbove[1] : std::numeric_limits<int64_t>::max();
        if (!extend(none, none, m_articles[members[0]], true, low, high, sure, current))
        {
            return false;
        }
        m_entries -= current.size();
        first = 1;
    }
    else
    {
        const Table& table = need ? m_required[below + 1] : m_any[below + 1];
        const int64_t low = m_weight - m_toleranceBound - mostAbove[0];
        const int64_t high =
            m_upperLimitOnly ? std::numeric_limits<int64_t>::max() : m_weight + m_toleranceBound - leastAbove[0];
        auto entry = std::lower_bound(table.begin(), table.end(), low,
                                      [](const Entry& e, int64_t value) { return e.average < value; });
        for (; entry != table.end() && entry->average <= high; ++entry)
        {
            current.push_back(*entry);
        }
        if (!spend(current.size()))
        {
            return false;
        }
    }
    for (std::size_t j = first; j < members.size() && !current.empty(); ++j)
    {
        const int64_t low = m_weight - m_toleranceBound - mostAbove[j + 1];
        const int64_t high =
            m_upperLimitOnly ? std::numeric_limits<int64_t>::max() : m_weight + m_toleranceBound - leastAbove[j + 1];
        const int64_t sure = m_upperLimitOnly ? m_weight - leastAbove[j + 1] : std::numeric_limits<int64_t>::max();
        const Table none;
        if (!extend(none, current, m_articles[members[j]], false, low, high, sure, next))
        {
            return false;
        }
        m_entries -= next.size();
        current.swap(next);
    }
    for (const Entry& entry : current)
    {
        if (fits(entry.average, entry.tolerance))
        {
            return true;
        }
    }
    return false;
}

// Counter order compares the highest member first, and a combination without
// an article comes before one with it. So the highest member is the lowest
// article with which some choice of it and the articles below fits; the next
// is found the same way below it, with the members found so far taken, unless
// they fit alone. Whether some choice up to an article fits only grows with
// the article, so each member is found by halving.
inline bool PreviousCombinationSearch::firstCombination(bool requirement, std::vector<std::size_t>& members)
{
    members.clear();
    bool holds = false;
    int limit = static_cast<int>(m_articles.size()); // members lie below
    while (true)
    {
        const bool need = requirement && !holds;
        if (!members.empty() && !need && fitsWith(members, -1, false))
        {
            return true;
        }
        if (m_overBudget || limit == 0 || !fitsWith(members, limit - 1, need))
        {
            return false; // nothing fits at all (only ever at the top)
        }
        int low = 0;
        int high = limit - 1;
        while (low < high)
        {
            const int middle = low + (high - low) / 2;
            if (fitsWith(members, middle, need))
            {
                high = middle;
            }
            else
            {
                low = middle + 1;
            }
            if (m_overBudget)
            {
                return false;
            }
        }
        members.insert(members.begin(), static_cast<std::size_t>(low));
        holds = holds || m_articles[low].required;
        limit = low;
    }
}

inline bool PreviousCombinationSearch::weighCombination(const std::vector<std::size_t>& members,
                                               std::vector<WeightToleranceType>& fitting)
{
    if (onWeighed)
    {
        std::vector<std::size_t> indices;
        for (std::size_t k : members)
        {
            indices.push_back(m_articles[k].index);
        }
        onWeighed(indices);
    }
    const std::size_t count = members.size();
    m_members.clear();
    for (std::size_t k : members)
    {
        m_members.push_back(&m_articles[k]);
    }
    // What the members from j up add, all taken.
    std::vector<int64_t> mostAbove(count + 1, 0);
    std::vector<int64_t> leastAbove(count + 1, 0);
    std::vector<double> quotients2(count + 1, 0); // [j]: of members 0..j-1
    for (std::size_t j = count; j-- > 0;)
    {
        mostAbove[j] = mostAbove[j + 1] + m_members[j]->maxAverage;
        leastAbove[j] = leastAbove[j + 1] + m_members[j]->minAverage;
    }
    for (std::size_t j = 0; j < count; ++j)
    {
        quotients2[j + 1] = quotients2[j] + m_members[j]->maxQuotient2;
    }
    // The tables of the whole search are no longer needed.
    m_entries = 0;
    std::vector<Table>().swap(m_required);
    std::vector<Table>().swap(m_any);
    m_below.assign(count, Table());
    const Table none;
    for (std::size_t j = 0; j + 1 < count; ++j)
    {
        const int64_t low = m_weight - m_toleranceBound - mostAbove[j + 1];
        const int64_t high =
            m_upperLimitOnly ? std::numeric_limits<int64_t>::max() : m_weight + m_toleranceBound - leastAbove[j + 1];
        const int64_t sure = m_upperLimitOnly ? m_weight - leastAbove[j + 1] : std::numeric_limits<int64_t>::max();
        if (!extend(none, m_below[j], *m_members[j], j == 0, low, high, sure, m_below[j + 1]))
        {
            return false;
        }
    }
    m_lowerQuotients2 = quotients2;
    m_chosen.clear();
    m_choice.assign(count, 0);
    m_fitting = &fitting;
    enumerate(count, 0, 0);
    m_fitting = nullptr;
    return !fitting.empty();
}

// The sum's order: the last member's range varies slowest, the first member's
// fastest. The ranges are chosen in that order, last member first; a choice
// is followed only when some choice of the members below completes a fit.
inline bool PreviousCombinationSearch::enumerate(std::size_t level, int64_t upperAverage, double upperQuotients2)
{
    const Article& article = *m_members[level - 1];
    for (std::size_t c = 0; c < article.ranges.size(); ++c)
    {
        if (!spend(1))
        {
            return true;
        }
        const Range& range = article.ranges[c];
        const double quotient = static_cast<double>(static_cast<uint32_t>(range.tolerance) / m_factor);
        const int64_t average = upperAverage + range.average;
        m_choice[level - 1] = c;
        m_chosen.push_back(range.tolerance);
        if (level > 1)
        {
            const bool onward = anyFit(m_below[level - 1], false, average, m_chosen.data(), m_chosen.size(),
                                       m_lowerQuotients2[level - 1], upperQuotients2 + quotient * quotient);
            if (onward && enumerate(level - 1, average, upperQuotients2 + quotient * quotient))
            {
                return true;
            }
            m_chosen.pop_back();
            continue;
        }
        m_chosen.pop_back();
        // The sum as WeightDatabaseLogic folds it, members in order.
        WeightToleranceType sum = (*m_members[0]->given)[m_choice[0]];
        for (std::size_t j = 1; j < m_members.size(); ++j)
        {
            const WeightToleranceType& given = (*m_members[j]->given)[m_choice[j]];
            sum.tolerance = m_logic.combineTolerances(sum.tolerance, given.tolerance, true);
            sum.average = WeightDatabaseLogic::saturate(static_cast<int64_t>(sum.average) + given.average);
        }
        if (!fits(sum.average, sum.tolerance))
        {
            continue;
        }
        m_fitting->push_back(sum);
        if (m_fitting->size() > WeightDatabaseLogic::kMaxRangeSums)
        {
            return true;
        }
    }
    return false;
}


} // namespace bench
} // namespace sco
} // namespace zarn
