#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "LibFlowLogic/Source/WeightSecurityLogic/WeightToleranceType.h"

namespace zarn {
namespace sco {

class WeightDatabaseLogic;

// The combination search of the weight matching. Among articles with weight
// ranges it finds the first combination in counter order (bit i of the counter
// takes article i) of which some range sum holds the weight; a range sum is
// WeightDatabaseLogic's fold of one range per member, in the members' order.
// The answer is the one of weighing every combination and every range sum,
// reached without building them: the bounds of what a partial combination's
// sums can still become leave out all its extensions at once when none of them
// can hold the weight. The work is bounded by a budget of steps; past it the
// search gives up rather than hold the state machine's thread.
class WeightCombinationSearch
{
public:
    enum class Outcome
    {
        Fit,         // a combination holds the weight
        NothingFits, // none does
        OverBudget   // the budget ran out before an answer
    };

    // ranges: one list per article, in the articles' order (kept by reference).
    WeightCombinationSearch(const WeightDatabaseLogic& logic,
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

} // namespace sco
} // namespace zarn
