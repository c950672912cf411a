#pragma once

// The combination search as it was before the reachability tables: bounds per
// article, a memory of dead ends keyed by text, and a budget of 2^20 steps.
// Kept unchanged as the baseline of the weight-match benchmark.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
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
// reached without building them: the bounds of what a partial combination's
// sums can still become leave out all its extensions at once when none of them
// can hold the weight. The work is bounded by a budget of steps; past it the
// search gives up rather than hold the state machine's thread.
class PreviousCombinationSearch
{
public:
    enum class Outcome
    {
        Fit,         // a combination holds the weight
        NothingFits, // none does
        OverBudget   // the budget ran out before an answer
    };

    // ranges: one list per article, in the articles' order (kept by reference).
    PreviousCombinationSearch(const WeightDatabaseLogic& logic,
                            const std::vector<const std::vector<WeightToleranceType>*>& ranges, int weight,
                            bool upperLimitOnly, uint64_t budget);

    // The first fitting combination; when required is not empty, the first
    // that holds an article flagged in it. members: indices in ascending
    // order. fitting gets the combination's sums that hold the weight, in the
    // sum's order, but never more than kMaxRangeSums + 1 of them (more than any
    // range sum may take). Without such a combination, fitWithoutRequired gets
    // the first one that fits without a required article (empty when none does).
    Outcome find(const std::vector<bool>& required, std::vector<std::size_t>& members,
                 std::vector<WeightToleranceType>& fitting, std::vector<std::size_t>& fitWithoutRequired);

    // Called with the members of each combination weighed (not left out by bounds).
    std::function<void(const std::vector<std::size_t>&)> onWeighed;

    uint64_t steps() const { return m_steps; }

private:
    // What a set of members can add to a sum: extremes of the sum of lower
    // limits, upper limits and averages, and what bounds the combined tolerance.
    struct Bounds
    {
        int64_t minLower = 0;
        int64_t maxUpper = 0;
        int64_t minAverage = 0;
        int64_t maxAverage = 0;
        int64_t tolerances = 0;  // sum of the largest tolerances
        double quotients2 = 0;   // sum of the largest squared tolerance quotients
        int64_t count = 0;       // most members

        Bounds plus(const Bounds& other) const;
    };
    struct Range
    {
        WeightToleranceType range;
        int64_t tolerance; // not below 0
        double quotient2;
    };
    struct Article
    {
        std::size_t index; // in the caller's list
        std::vector<Range> ranges;
        Bounds own;      // as a member
        Bounds optional; // as a member that may be left out
    };
    enum class Phase
    {
        Required, // combinations that hold the required article
        Others    // combinations without it
    };

    bool mayHold(const Bounds& bounds) const;
    int64_t toleranceBound(const Bounds& bounds) const;
    bool spend(uint64_t steps);
    bool visit(std::vector<std::size_t>& top, const Bounds& above, std::size_t below, bool topHoldsRequired,
               Phase phase);
    bool weigh(const std::vector<std::size_t>& members, std::vector<WeightToleranceType>* fitting);
    bool weighFrom(std::size_t level, const Bounds& chosen);
    bool exactFit(WeightToleranceType& sum);

    const WeightDatabaseLogic& m_logic;
    const int64_t m_weight;
    const bool m_upperLimitOnly;
    const uint64_t m_budget;
    uint64_t m_steps = 0;
    bool m_overBudget = false;
    bool m_bounded = true; // no sum can saturate, so the bounds hold
    unsigned m_factor;
    std::vector<bool> m_required;   // per article of m_articles
    std::size_t m_lowestRequired = 0;
    std::vector<Article> m_articles;  // those with ranges, in order
    std::vector<Bounds> m_optionals;  // [h]: what articles 0..h-1 may add
    std::vector<std::size_t> m_found; // members (indices into m_articles), ascending

    // The combination being weighed.
    std::vector<const Article*> m_members;
    std::vector<Bounds> m_rest; // [j]: members 0..j-1
    std::vector<std::size_t> m_choice;
    std::vector<WeightToleranceType>* m_fitting = nullptr;
    // Partial choices known to lead to no fit: the members left, the sum of
    // the averages chosen and the tolerances chosen decide every completion.
    std::unordered_set<std::string> m_noFit;
    std::string m_key;
};

// Why the bounds hold. A sum's average is the sum of its members' averages
// (no partial sum can saturate: checked in the constructor). Its tolerance is
// the first member's, then combined with each further one as
// f * sqrt(Q^2 + q^2) + 0.5, truncated, where Q and q are the whole quotients
// of the two tolerances by the factor f. Since sqrt(a^2 + b^2) <= a + b, the
// tolerance is at most the sum of the members' tolerances, so the lower limit
// is at least the sum of the lower limits and the upper limit at most the sum
// of the upper limits. And since each step's quotient is at most
// sqrt(Q^2 + q^2) + 1/2, after k members the tolerance is at most
// f * (sqrt(sum of q^2) + (k - 2) / 2) + f: the independent-deviation spread
// that keeps the bounds tight for many members.

inline PreviousCombinationSearch::Bounds PreviousCombinationSearch::Bounds::plus(const Bounds& other) const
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

inline PreviousCombinationSearch::PreviousCombinationSearch(const WeightDatabaseLogic& logic,
                                                 const std::vector<const std::vector<WeightToleranceType>*>& ranges,
                                                 int weight, bool upperLimitOnly, uint64_t budget)
    : m_logic(logic), m_weight(weight), m_upperLimitOnly(upperLimitOnly), m_budget(budget),
      m_factor(logic.toleranceFactor())
{
    int64_t magnitude = 0;
    int64_t tolerances = 0;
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
        bool first = true;
        for (const WeightToleranceType& given : *ranges[i])
        {
            Range range;
            range.range = given;
            range.tolerance = given.tolerance < 0 ? 0 : given.tolerance;
            const double quotient = static_cast<double>(static_cast<uint32_t>(range.tolerance) / m_factor);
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
        magnitude += std::max(std::llabs(article.own.minAverage), std::llabs(article.own.maxAverage));
        tolerances += article.own.tolerances;
        m_articles.push_back(article);
    }
    // Where a sum could saturate, the bounds do not hold: every combination is weighed.
    m_bounded = magnitude <= std::numeric_limits<int32_t>::max() && tolerances <= std::numeric_limits<int32_t>::max();
    m_optionals.resize(m_articles.size() + 1);
    for (std::size_t h = 0; h < m_articles.size(); ++h)
    {
        m_optionals[h + 1] = m_optionals[h].plus(m_articles[h].optional);
    }
}

inline int64_t PreviousCombinationSearch::toleranceBound(const Bounds& bounds) const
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

inline bool PreviousCombinationSearch::mayHold(const Bounds& bounds) const
{
    if (!m_bounded)
    {
        return true;
    }
    if (m_weight > bounds.maxUpper || (!m_upperLimitOnly && m_weight < bounds.minLower))
    {
        return false;
    }
    const int64_t tolerance = toleranceBound(bounds);
    return m_weight <= bounds.maxAverage + tolerance &&
           (m_upperLimitOnly || m_weight >= bounds.minAverage - tolerance);
}

inline bool PreviousCombinationSearch::spend(uint64_t steps)
{
    m_steps += steps;
    if (m_steps > m_budget)
    {
        m_overBudget = true;
    }
    return !m_overBudget;
}

inline PreviousCombinationSearch::Outcome PreviousCombinationSearch::find(const std::vector<bool>& required,
                                                               std::vector<std::size_t>& members,
                                                               std::vector<WeightToleranceType>& fitting,
                                                               std::vector<std::size_t>& fitWithoutRequired)
{
    members.clear();
    fitWithoutRequired.clear();
    m_found.clear();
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
    const bool found = visit(top, Bounds(), m_articles.size(), false, requirement ? Phase::Required : Phase::Others);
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
            return Outcome::OverBudget;
        }
    }
    return Outcome::NothingFits;
}

// Counter order compares the highest member first, then the next highest, and
// a combination comes before those that add lower members to it. So the
// combinations are visited as sequences of descending members, each before
// its extensions, with the next member taken in ascending order.
inline bool PreviousCombinationSearch::visit(std::vector<std::size_t>& top, const Bounds& above, std::size_t below,
                                    bool topHoldsRequired, Phase phase)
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

inline bool PreviousCombinationSearch::weigh(const std::vector<std::size_t>& members, std::vector<WeightToleranceType>* fitting)
{
    if (onWeighed && fitting == nullptr)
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
    m_key.clear();
    const bool stopped = weighFrom(count, Bounds());
    return fitting == nullptr ? stopped : !fitting->empty();
}

// The sum's order: the last member's range varies slowest, the first member's
// fastest. The ranges are chosen in that order, last member first.
inline bool PreviousCombinationSearch::weighFrom(std::size_t level, const Bounds& chosen)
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
            const std::size_t keyLength = m_key.size();
            const int32_t tolerance = range.range.tolerance;
            m_key.append(reinterpret_cast<const char*>(&tolerance), sizeof(tolerance));
            std::string state;
            if (m_bounded)
            {
                state = m_key;
                state.append(reinterpret_cast<const char*>(&next.minAverage), sizeof(next.minAverage));
            }
            const std::size_t found = m_fitting == nullptr ? 0 : m_fitting->size();
            if (!m_bounded || m_noFit.count(state) == 0)
            {
                if (weighFrom(level - 1, next) || m_overBudget)
                {
                    return !m_overBudget;
                }
                if (m_bounded && (m_fitting == nullptr || m_fitting->size() == found))
                {
                    m_noFit.insert(state);
                }
            }
            m_key.resize(keyLength);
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
inline bool PreviousCombinationSearch::exactFit(WeightToleranceType& sum)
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

} // namespace bench
} // namespace sco
} // namespace zarn
