#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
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
// The members are found with what the members found so far need of a lower
// choice, per rest of the weight, one member added at a time; the ranges of
// the combination found are chosen with the folds through the upper members
// kept per depth, and only where the Euclidean bounds of the fold leave it
// open; a lower table is first asked by the entry of largest Euclidean reach.
//
// The work is bounded by a budget of steps (table entries made, entries
// looked at, needs unfolded, folds made, choices kept), past a tenth of it
// by a time limit too, and the memory by a number of table entries; past
// any the search gives up rather than hold the state machine's thread. What
// they cost and what reaches them is said beside them in
// WeightCombinationSearch.cpp.
class WeightCombinationSearch
{
public:
    enum class Outcome
    {
        Fit,         // a combination holds the weight
        NothingFits, // none does
        OverBudget   // the budget ran out before an answer
    };

    // What ended an OverBudget search.
    enum class Guard
    {
        None,
        Steps,   // the budget of steps
        Time,    // the time limit
        Entries, // kMaxEntries table entries held at once
        Sums     // sums that could pass what an int32 holds
    };

    // Steps of the first try by bounds before the tables take over.
    static constexpr uint64_t kFirstTryBudget = uint64_t(1) << 16;
    // Past a tenth of the budget, which no honest basket reaches, the search
    // also gives up once it has held the thread this long: a step costs more
    // on some input than on other, and the state machine waits for the answer.
    static constexpr std::chrono::milliseconds kTimeLimit{40};
    // Table entries, needs and kept choices held at once (8 bytes each).
    static constexpr std::size_t kMaxEntries = std::size_t(1) << 19;

    // ranges: one list per article, in the articles' order (kept by reference).
    // firstTryBudget 0 leaves the whole search to the tables.
    WeightCombinationSearch(const WeightDatabaseLogic& logic,
                            const std::vector<const std::vector<WeightToleranceType>*>& ranges, int weight,
                            bool upperLimitOnly, uint64_t budget, uint64_t firstTryBudget = kFirstTryBudget,
                            std::chrono::steady_clock::duration timeLimit = kTimeLimit);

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
    Guard guard() const { return m_guard; }
    // Whether the time limit ended an OverBudget search.
    bool overTime() const { return m_guard == Guard::Time; }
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
    // What the articles above a table may still do to its sums: add least..most
    // to the average, and fold count tolerances of squared quotients summing to
    // at most quotients2 into the tolerance, or none where they are optional.
    // At or above sure every completion fits.
    struct Window
    {
        int64_t least = 0;
        int64_t most = 0;
        double quotients2 = 0;
        std::size_t count = 0;
        bool optional = false; // the articles above may all be left out
        int64_t sure = std::numeric_limits<int64_t>::max();
    };
    bool keeps(const Window& window, int64_t average, int32_t tolerance) const;
    bool extend(const Table& keep, const Table& shift, const Article& article, bool singles, const Window& window,
                Table& into);
    int64_t halfWidth(double lowerQuotients2, double upperQuotients2) const;
    bool fits(int64_t average, int64_t tolerance) const;
    void newChoice(std::size_t depth);
    int32_t foldThrough(int32_t tolerance, const int32_t* upper, std::size_t depth);
    enum class Bound
    {
        Fits,
        Misses,
        Unsure
    };
    Bound bound(int64_t average, int32_t tolerance, std::size_t depth, double upperQuotients2) const;
    bool fitsThrough(int64_t average, int32_t tolerance, const int32_t* upper, std::size_t depth,
                     double upperQuotients2);
    // Per table entry, the next one up and down of a larger tolerance quotient than all between.
    struct Chains
    {
        std::vector<uint32_t> next;     // the table's size where none is
        std::vector<uint32_t> previous; // kNoEntry where none is
        // The entries e of largest f^2 q_e^2 - (average_e - t)^2 as t grows
        // (an upper envelope of lines in t), from starts[k] on hull[k]; empty
        // where the sums are too large for doubles to hold them exactly.
        std::vector<uint32_t> hull;
        std::vector<double> starts;
        double maxQuotient = 0;
    };
    static constexpr uint32_t kNoEntry = std::numeric_limits<uint32_t>::max();
    void chain(const Table& table, Chains& chains) const;
    void envelope(const Table& table, Chains& chains) const;
    bool anyFit(const Table& table, const Chains& chains, int64_t upperAverage, const int32_t* upper,
                std::size_t depth, double lowerQuotients2, double upperQuotients2);
    // What the members found so far need of a lower choice: least[r - low] is
    // the least tolerance a lower sum of averages W - r must bring for some
    // choice of the members' ranges to hold W; kNever past the end, and below
    // low kNever, or 0 where the upper limit alone counts.
    struct Need
    {
        int64_t low = 0;
        std::vector<int32_t> least;
    };
    static constexpr int32_t kNever = std::numeric_limits<int32_t>::max();
    int32_t unfold(int64_t required, int32_t tolerance, int64_t cap);
    int32_t needAt(const Need& need, int64_t rest) const;
    bool needAlone(Need& need);
    bool addBelow(const Need& above, const Article& article, int64_t cap, Need& into);
    bool reaches(const Need& need, const Table& table);
    bool fitsAlone(const Article& lowest, const Need& above);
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
    const std::chrono::steady_clock::duration m_timeLimit;
    const std::chrono::steady_clock::time_point m_started; // the ranges' set-up counts too
    uint64_t m_nextLook = 0; // steps at which the clock is looked at next
    bool m_overBudget = false;
    Guard m_guard = Guard::None;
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
    // Run bounds and the merge buffer of the table being made.
    std::vector<std::size_t> m_runs;
    Table m_merged;
    std::size_t m_peakEntries = 0;
    // Needs unfolded through one range, per need (while m_unfoldStamp stands).
    std::vector<int32_t> m_unfoldMemo;
    std::vector<uint32_t> m_unfoldSeen;
    uint32_t m_unfoldStamp = 0;

    // Per depth of upper members chosen: folds through them per quotient of
    // the tolerance, valid while stamp[q] == current.
    struct FoldMemo
    {
        std::vector<int32_t> folded;
        std::vector<uint32_t> stamp;
        uint32_t current = 0;
    };
    std::vector<FoldMemo> m_folds;
    uint32_t m_foldStamps = 0;

    // The combination being weighed range by range.
    std::vector<const Article*> m_members;
    std::vector<Table> m_below; // [j]: sums of members 0..j-1, all taken
    std::vector<Chains> m_belowChains;
    bool m_negative = false; // a member has a negative tolerance
    std::vector<int32_t> m_chosen; // tolerances of the members chosen, highest first
    std::vector<std::size_t> m_choice;
    std::vector<WeightToleranceType>* m_fitting = nullptr;
};

} // namespace sco
} // namespace zarn
