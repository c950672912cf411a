#include "LibFlowLogic/Source/WeightSecurityLogic/WeightCombinationSearch.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "LibFlowLogic/Source/WeightSecurityLogic/WeightDatabaseLogic.h"

namespace zarn {
namespace sco {

namespace {

// The guards and what they cost (at Release on an 8-core machine;
// bench/WeightMatchBench.cpp and the survey in bench/tools/WeightMatchSurvey.cpp
// measure them again):
// - Table entries, needs and kept choices held at once: kMaxEntries (2^19),
//   4 MB of entries. Sums so many and so far apart that the tables outgrow it
//   (16 articles of ranges at random multiples of 100 g up to 6 t) reach it
//   after 10 to 20 ms; an honest basket holds at most some twenty thousand.
//   A need spans the averages of a member's ranges, gram by gram, so one
//   range more than 2^19 g (524 kg) from the article's others reaches it
//   however few sums there are, and such a basket is refused even where the
//   exhaustive search fits: built input, no scale weighs that.
// - The budget of steps (the station's is 2^23) besides the first try's own
//   2^16. Honest baskets of 16 articles with three learnt ranges each spent
//   at most 800,000 steps (under a tenth of it, 10 to 30 ms) in a survey of
//   ten million, most of them on the tables of a basket with a required
//   article. A step costs 5 to 35 ns by its kind (a table entry 15 to 20, a
//   merge pass of many ranges a third of one per entry, a look at an entry or
//   a fold 10 to 20; a step of the first try 30 to 100), so the whole budget
//   would hold the thread 100 to 300 ms: past a tenth of it, which no honest
//   basket reaches, the search also gives up at kTimeLimit (40 ms) on the
//   thread, counted from its set-up, looking at the clock every kLookEvery
//   steps. Input built against it (hundreds of ranges per article whose sums
//   collapse onto a few averages) reaches it and is refused after 40 to 49 ms.
// Whichever ends it, the search answers OverBudget, said in a WARNING that
// names that guard, and the station concludes nothing from it (nor keeps a
// refusal by the clock): the levels act as on no match, without
// the guess of a lone unweighed article and without level 3's widened retry
// (error SCAN, at level 3 with record 100 naming the nearest article by the
// widened ranges; levels 1 and 2 hand over what waits, as on no match).
// Needs unfolded remembered per range; larger ones are unfolded each time.
const std::size_t kMaxMemo = std::size_t(1) << 16;
// Folds remembered per depth of upper members and lower tolerance quotient
// (8 bytes each, up to 17 depths); larger quotients are folded each time.
const std::size_t kMaxFoldMemo = std::size_t(1) << 13;
// Steps between two looks at the clock past a tenth of the budget.
const uint64_t kLookEvery = 4096;
// Averages and tolerances below it square exactly in a double, their sums too.
const int64_t kExactLimit = int64_t(1) << 24;

} // namespace

namespace {

// WeightDatabaseLogic's fold of two tolerances, not below 0, rounded: the
// same arithmetic inline, as the search makes it most often.
inline int32_t fold(int32_t a, int32_t b, unsigned factor)
{
    const double qa = static_cast<double>(static_cast<uint32_t>(a) / factor);
    const double qb = static_cast<double>(static_cast<uint32_t>(b) / factor);
    const double value = factor * std::sqrt(qa * qa + qb * qb) + 0.5;
    return value >= static_cast<double>(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max()
                                                                             : static_cast<int32_t>(value);
}

// Cuts a need down to the rests low..high; none beyond them is asked.
template <typename Need>
void clipNeed(Need& need, int64_t low, int64_t high)
{
    const int64_t size = static_cast<int64_t>(need.least.size());
    const int64_t first = std::min(size, std::max<int64_t>(0, low - need.low));
    const int64_t end = std::max(first, std::min(size, high - need.low + 1));
    need.least.erase(need.least.begin() + end, need.least.end());
    need.least.erase(need.least.begin(), need.least.begin() + first);
    need.low += first;
}

// The first try: the bounds of what a partial combination's sums can still
// become leave out all its extensions at once when none of them can hold the
// weight, and partial choices that led nowhere are remembered. It answers
// most baskets in a few hundred steps but can take millions on some; past its
// own small budget the tables decide. Both answer as the exhaustive search.
class BoundsSearch
{
public:
    typedef WeightCombinationSearch::Outcome Outcome;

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

    // As WeightCombinationSearch::find; only called where no sum can saturate.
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
            // A negative one is the weight database's to report.
            sum.tolerance = sum.tolerance < 0 || range.tolerance < 0
                                ? m_logic.combineTolerances(sum.tolerance, range.tolerance, true)
                                : fold(sum.tolerance, range.tolerance, m_factor);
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
// (k - 1) / 2; one member's tolerance is below f * (q + 1). Entered with a
// tolerance T of quotient Q, k >= 1 more members leave at most f * sqrt(Q^2 +
// sum of q^2) + k / 2; none leave T itself, up to f * Q + f - 1, which that
// bound need not reach. So a window over articles that may all be left out
// is the larger of T and the bound; one over members all taken is the bound.
// A table keeps a sum by its own tolerance and the articles above it, so one
// wide range widens only the windows of the sums it enters.
//
// Why the Euclidean bounds decide. A fold rounds f * sqrt(Q^2 + q^2) to the
// nearest whole and its quotient drops less than (f - 0.5) / f more, so d
// folds leave at least f * sqrt(Q^2 + sum of q^2) - (d - 1)(f - 0.5) - 0.5
// and at most that root + d / 2: a sum farther from the weight than the most
// misses, one nearer than the least fits, and only those between are folded.
//
// Why the needs decide exactly. The fold is monotone in T, so for given upper
// members' ranges the lower tolerances that complete a fit are those from a
// least one up; unfolding a need through a member's range (the least T whose
// fold with it reaches the need) and taking the least over its ranges gives
// the need one member lower. A lower sum fits with the members exactly when
// its tolerance reaches the need at its rest of the weight.

WeightCombinationSearch::WeightCombinationSearch(const WeightDatabaseLogic& logic,
                                                 const std::vector<const std::vector<WeightToleranceType>*>& ranges,
                                                 int weight, bool upperLimitOnly, uint64_t budget,
                                                 uint64_t firstTryBudget,
                                                 std::chrono::steady_clock::duration timeLimit)
    : m_logic(logic), m_weight(weight), m_upperLimitOnly(upperLimitOnly), m_budget(budget),
      m_firstTryBudget(std::min(budget, firstTryBudget)), m_timeLimit(timeLimit),
      m_started(std::chrono::steady_clock::now()),
      m_factor(std::max(1u, logic.toleranceFactor())),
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

int64_t WeightCombinationSearch::halfWidth(double lowerQuotients2, double upperQuotients2) const
{
    const double members = static_cast<double>(m_articles.size());
    const double bound = m_factor * std::sqrt(lowerQuotients2 + upperQuotients2) + members * 0.5 + m_factor + 2.0;
    return bound >= static_cast<double>(std::numeric_limits<int32_t>::max())
               ? std::numeric_limits<int32_t>::max()
               : static_cast<int64_t>(bound);
}

bool WeightCombinationSearch::fits(int64_t average, int64_t tolerance) const
{
    if (tolerance < 0)
    {
        tolerance = 0;
    }
    return m_weight <= average + tolerance && (m_upperLimitOnly || m_weight >= average - tolerance);
}

bool WeightCombinationSearch::spend(uint64_t steps)
{
    m_steps += steps;
    const uint64_t spent = m_steps - m_firstTrySteps;
    if (m_overBudget)
    {
        return false; // the guard that ended the search is named already
    }
    if (spent > m_budget)
    {
        m_overBudget = true;
        m_guard = Guard::Steps;
    }
    else if (spent >= m_nextLook)
    {
        // Every few thousand steps past a tenth of the budget (a tenth of a millisecond or less).
        m_nextLook = spent + kLookEvery;
        if (std::chrono::steady_clock::now() - m_started >= m_timeLimit)
        {
            m_overBudget = true;
            m_guard = Guard::Time;
        }
    }
    return !m_overBudget;
}

void WeightCombinationSearch::hold(std::size_t entries)
{
    m_peakEntries = std::max(m_peakEntries, entries);
    if (entries > kMaxEntries && !m_overBudget)
    {
        m_overBudget = true;
        m_guard = Guard::Entries;
    }
}

WeightCombinationSearch::Outcome WeightCombinationSearch::find(const std::vector<bool>& required,
                                                               std::vector<std::size_t>& members,
                                                               std::vector<WeightToleranceType>& fitting,
                                                               std::vector<std::size_t>& fitWithoutRequired)
{
    members.clear();
    fitWithoutRequired.clear();
    m_nextLook = m_budget / 10 + 1;
    if (!m_bounded)
    {
        m_overBudget = true;
        m_guard = Guard::Sums;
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

bool WeightCombinationSearch::buildTables(bool requirement)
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
    // The largest squared tolerance quotients of the articles from i up.
    std::vector<double> quotientsAbove(n + 1, 0);
    for (std::size_t i = n; i-- > 0;)
    {
        quotientsAbove[i] = quotientsAbove[i + 1] + m_articles[i].maxQuotient2;
    }
    m_requirement = requirement;
    m_any.assign(n + 1, Table());
    m_required.assign(requirement ? n + 1 : 0, Table());
    m_entries = 0;
    for (std::size_t i = 0; i < n; ++i)
    {
        const Article& article = m_articles[i];
        // A lower sum is kept while some choice of the articles above can bring it to the weight.
        Window window;
        window.least = leastAbove[i + 1];
        window.most = mostAbove[i + 1];
        window.quotients2 = quotientsAbove[i + 1];
        window.count = n - 1 - i;
        window.sure = m_upperLimitOnly ? m_weight - leastAbove[i + 1] : std::numeric_limits<int64_t>::max();
        window.optional = true;
        if (!extend(m_any[i], m_any[i], article, true, window, m_any[i + 1]))
        {
            return false;
        }
        if (requirement &&
            !extend(m_required[i], article.required ? m_any[i] : m_required[i], article, article.required, window,
                    m_required[i + 1]))
        {
            return false;
        }
    }
    return true;
}

// Whether a sum can still hold the weight after what the window allows. A
// tolerance T folded through k >= 1 more members stays within f * sqrt(Q^2 +
// the sum of their q^2) + k / 2 (see below); without more members it stays T,
// which can pass that bound (T is up to f * Q + f - 1). So where the articles
// above may all be left out the window is the larger of the two. A sum's own
// tolerance and the articles above it, not the widest articles of the basket,
// decide how far from the weight it is kept.
bool WeightCombinationSearch::keeps(const Window& window, int64_t average, int32_t tolerance) const
{
    // No sum's tolerance passes the bound of the whole basket: most sums go by that alone.
    if (average + window.most + m_toleranceBound < m_weight ||
        (!m_upperLimitOnly && average + window.least - m_toleranceBound > m_weight))
    {
        return false;
    }
    double bound = tolerance;
    if (window.count > 0)
    {
        const double quotient = static_cast<double>(static_cast<uint32_t>(tolerance) / m_factor);
        const double folded = m_factor * std::sqrt(quotient * quotient + window.quotients2) + window.count * 0.5 + 1.0;
        // Where the articles above may all be left out, the sum may stay as it is.
        bound = window.optional ? std::max(folded, bound) : folded;
    }
    const double weight = static_cast<double>(m_weight);
    return static_cast<double>(average + window.most) + bound >= weight &&
           (m_upperLimitOnly || static_cast<double>(average + window.least) - bound <= weight);
}

// into: the sums of keep, and those of shift with one of the article's ranges
// added (and the ranges alone with singles), within low..high, the largest
// tolerance per sum. At or above sure every completion fits: one such sum serves.
bool WeightCombinationSearch::extend(const Table& keep, const Table& shift, const Article& article, bool singles,
                                     const Window& window, Table& into)
{
    // No sum's tolerance passes the bound of the whole basket: of shift with
    // a range added only the sums from low to high can be kept, one stretch
    // of it per range, and only they are made.
    const int64_t low = m_weight - window.most - m_toleranceBound;
    const int64_t high = m_upperLimitOnly ? std::numeric_limits<int64_t>::max()
                                          : m_weight - window.least + m_toleranceBound;
    const auto below = [](const Entry& e, int64_t value) { return e.average < value; };
    const auto above = [](int64_t value, const Entry& e) { return value < e.average; };
    std::vector<std::pair<std::size_t, std::size_t>> stretches;
    stretches.reserve(article.ranges.size());
    std::size_t made = keep.size() + (singles ? article.ranges.size() : 0);
    for (const Range& range : article.ranges)
    {
        const std::size_t first = static_cast<std::size_t>(
            std::lower_bound(shift.begin(), shift.end(), low - range.average, below) - shift.begin());
        const std::size_t end = high == std::numeric_limits<int64_t>::max()
                                    ? shift.size()
                                    : static_cast<std::size_t>(
                                          std::upper_bound(shift.begin(), shift.end(), high - range.average, above) -
                                          shift.begin());
        stretches.emplace_back(first, std::max(first, end));
        made += std::max(first, end) - first;
    }
    // Paid as made, range by range, so that the clock is looked at between.
    hold(m_entries + made);
    if (m_overBudget || !spend(keep.size() + article.ranges.size() * (singles ? 2 : 1)))
    {
        return false;
    }
    into.clear();
    into.reserve(made);
    const int64_t sure = window.sure;
    const auto before = [](const Entry& a, const Entry& b) {
        return a.average != b.average ? a.average < b.average : a.tolerance > b.tolerance;
    };
    // keep and each shifted copy of shift are in order already: runs merged
    // pairwise, so that many ranges cost a few passes, not one each.
    const auto add = [&](int64_t average, int32_t tolerance) {
        if (keeps(window, average, tolerance))
        {
            into.push_back(Entry{static_cast<int32_t>(average), tolerance});
        }
    };
    std::vector<std::size_t>& bounds = m_runs; // of the runs not empty
    bounds.assign(1, 0);
    const auto endRun = [&] {
        if (into.size() > bounds.back())
        {
            bounds.push_back(into.size());
        }
    };
    for (const Entry& entry : keep)
    {
        add(entry.average, entry.tolerance);
    }
    endRun();
    for (std::size_t r = 0; r < article.ranges.size(); ++r)
    {
        const Range& range = article.ranges[r];
        if (!spend(stretches[r].second - stretches[r].first))
        {
            return false;
        }
        for (std::size_t k = stretches[r].first; k < stretches[r].second; ++k)
        {
            const Entry& entry = shift[k];
            add(static_cast<int64_t>(entry.average) + range.average, fold(entry.tolerance, range.tolerance, m_factor));
        }
        endRun();
    }
    if (singles)
    {
        for (const Range& range : article.ranges)
        {
            add(range.average, range.tolerance);
        }
        std::sort(into.begin() + static_cast<std::ptrdiff_t>(bounds.back()), into.end(), before);
        endRun();
    }
    // The runs (keep, one per range, the singles) are merged pairwise, a pass
    // per halving. Past three passes (more than four ranges) a pass costs a
    // step per three entries.
    m_merged.resize(into.size());
    for (int pass = 1; bounds.size() > 2; ++pass)
    {
        if (pass > 3 && !spend(into.size() / 3))
        {
            return false;
        }
        std::size_t next = 1;
        for (std::size_t k = 0; k + 1 < bounds.size(); k += 2)
        {
            const std::size_t end = bounds[std::min(k + 2, bounds.size() - 1)];
            std::merge(into.begin() + static_cast<std::ptrdiff_t>(bounds[k]),
                       into.begin() + static_cast<std::ptrdiff_t>(bounds[k + 1]),
                       into.begin() + static_cast<std::ptrdiff_t>(bounds[k + 1]),
                       into.begin() + static_cast<std::ptrdiff_t>(end),
                       m_merged.begin() + static_cast<std::ptrdiff_t>(bounds[k]), before);
            bounds[next++] = end;
        }
        bounds.resize(next);
        into.swap(m_merged);
    }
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

// The tolerance T folded on through the upper members chosen, the lowest of
// the first depth of them first (upper: highest first). Each depth keeps its
// folds per quotient of T while the choices down to it stand, and a fold at
// one depth is one combination with the fold one depth up: the cost of a
// fold is one step, however many members lie above.
// A new choice at the depth: the folds through it are to be made anew.
void WeightCombinationSearch::newChoice(std::size_t depth)
{
    if (++m_foldStamps == 0)
    {
        for (FoldMemo& memo : m_folds)
        {
            std::fill(memo.stamp.begin(), memo.stamp.end(), 0);
            memo.current = ++m_foldStamps;
        }
    }
    m_folds[depth].current = m_foldStamps;
}

int32_t WeightCombinationSearch::foldThrough(int32_t tolerance, const int32_t* upper, std::size_t depth)
{
    if (depth == 0)
    {
        return tolerance;
    }
    const std::size_t quotient = static_cast<uint32_t>(tolerance < 0 ? 0 : tolerance) / m_factor;
    FoldMemo& memo = m_folds[depth];
    if (quotient < memo.folded.size() && memo.stamp[quotient] == memo.current)
    {
        return memo.folded[quotient];
    }
    spend(1);
    const int32_t folded =
        foldThrough(fold(tolerance, upper[depth - 1], m_factor), upper, depth - 1);
    if (quotient < kMaxFoldMemo)
    {
        if (quotient >= memo.folded.size())
        {
            memo.folded.resize(quotient + 1, 0);
            memo.stamp.resize(quotient + 1, 0);
        }
        memo.folded[quotient] = folded;
        memo.stamp[quotient] = memo.current;
    }
    return folded;
}

// Whether a sum fits with its lower tolerance folded on through depth upper
// members, decided without folding where that can be: the fold stays within
// a few grams of the Euclidean one (see below), so only a sum near the edge
// of its tolerance is left undecided (Unsure).
WeightCombinationSearch::Bound WeightCombinationSearch::bound(int64_t average, int32_t tolerance, std::size_t depth,
                                                              double upperQuotients2) const
{
    const double quotient = static_cast<double>(static_cast<uint32_t>(tolerance) / m_factor);
    const double squares = quotient * quotient + upperQuotients2;
    if (depth == 0)
    {
        return Bound::Unsure;
    }
    const double euclidean = m_factor * std::sqrt(squares);
    if (euclidean >= static_cast<double>(kExactLimit))
    {
        return Bound::Unsure; // folds near saturation
    }
    const double d = static_cast<double>(depth);
    // A gram of margin either way for the rounding of the square roots.
    if (!fits(average, static_cast<int64_t>(euclidean + d * 0.5 + 1.0)))
    {
        return Bound::Misses;
    }
    const double least = euclidean - (d - 1.0) * (m_factor - 0.5) - 1.5;
    return least > 0 && fits(average, static_cast<int64_t>(least)) ? Bound::Fits : Bound::Unsure;
}

bool WeightCombinationSearch::fitsThrough(int64_t average, int32_t tolerance, const int32_t* upper, std::size_t depth,
                                          double upperQuotients2)
{
    const Bound decided = bound(average, tolerance, depth, upperQuotients2);
    if (decided != Bound::Unsure)
    {
        return decided == Bound::Fits;
    }
    return fits(average, foldThrough(tolerance, upper, depth));
}

// Along a table of all members below taken, the next entry on each side
// whose tolerance quotient passes every one between: the folds through upper
// members grow with the quotient alone, so an entry is never nearer the
// weight by its tolerance than one between it and the weight with as large a
// quotient.
void WeightCombinationSearch::chain(const Table& table, Chains& chains) const
{
    const std::size_t size = table.size();
    chains.next.assign(size, static_cast<uint32_t>(size));
    chains.previous.assign(size, kNoEntry);
    std::vector<uint32_t> open;
    for (std::size_t k = 0; k < size; ++k)
    {
        const uint32_t quotient = static_cast<uint32_t>(table[k].tolerance) / m_factor;
        while (!open.empty() && static_cast<uint32_t>(table[open.back()].tolerance) / m_factor < quotient)
        {
            chains.next[open.back()] = static_cast<uint32_t>(k);
            open.pop_back();
        }
        open.push_back(static_cast<uint32_t>(k));
    }
    open.clear();
    for (std::size_t k = size; k-- > 0;)
    {
        const uint32_t quotient = static_cast<uint32_t>(table[k].tolerance) / m_factor;
        while (!open.empty() && static_cast<uint32_t>(table[open.back()].tolerance) / m_factor < quotient)
        {
            chains.previous[open.back()] = static_cast<uint32_t>(k);
            open.pop_back();
        }
        open.push_back(static_cast<uint32_t>(k));
    }
    envelope(table, chains);
}

// The upper envelope of the lines 2 a_e t + f^2 q_e^2 - a_e^2, their slopes
// rising with the table's averages.
void WeightCombinationSearch::envelope(const Table& table, Chains& chains) const
{
    chains.hull.clear();
    chains.starts.clear();
    chains.maxQuotient = 0;
    const double factor = m_factor;
    const auto intercept = [&](uint32_t k) {
        const double quotient = static_cast<double>(static_cast<uint32_t>(table[k].tolerance) / m_factor);
        const double average = table[k].average;
        return factor * factor * quotient * quotient - average * average;
    };
    for (std::size_t k = 0; k < table.size(); ++k)
    {
        const uint32_t quotient = static_cast<uint32_t>(table[k].tolerance) / m_factor;
        if (std::llabs(table[k].average) >= kExactLimit || static_cast<int64_t>(quotient) * m_factor >= kExactLimit)
        {
            chains.hull.clear();
            chains.starts.clear();
            return;
        }
        chains.maxQuotient = std::max(chains.maxQuotient, static_cast<double>(quotient));
        const uint32_t line = static_cast<uint32_t>(k);
        const double slope = 2.0 * table[k].average;
        const double c = intercept(line);
        double start = -std::numeric_limits<double>::infinity();
        while (!chains.hull.empty())
        {
            const uint32_t last = chains.hull.back();
            // Where the new line passes the last one.
            start = (intercept(last) - c) / (slope - 2.0 * table[last].average);
            if (start > chains.starts.back())
            {
                break;
            }
            chains.hull.pop_back();
            chains.starts.pop_back();
            start = -std::numeric_limits<double>::infinity();
        }
        chains.hull.push_back(line);
        chains.starts.push_back(start);
    }
}

// Whether the upper members' choice (sum upperAverage, tolerances upper, at
// least one) holds the weight together with some lower choice of the table.
// From the sums nearest the weight outwards only those of a larger quotient
// than all between can fit where the nearer did not: a few per side.
bool WeightCombinationSearch::anyFit(const Table& table, const Chains& chains, int64_t upperAverage,
                                     const int32_t* upper, std::size_t depth, double lowerQuotients2,
                                     double upperQuotients2)
{
    if (table.empty() || m_overBudget)
    {
        return false;
    }
    const int64_t target = m_weight - upperAverage;
    if (m_upperLimitOnly && table.back().average >= target)
    {
        return true;
    }
    if (!chains.hull.empty() && std::llabs(target) < kExactLimit)
    {
        // The entry nearest a fit by its Euclidean tolerance: where it does
        // not fit and even it stays clear of the edge, none fits.
        if (!spend(1))
        {
            return false;
        }
        const double t = static_cast<double>(target);
        const std::size_t at = static_cast<std::size_t>(
            std::upper_bound(chains.starts.begin() + 1, chains.starts.end(), t) - chains.starts.begin() - 1);
        const Entry& best = table[chains.hull[at]];
        if (fitsThrough(upperAverage + best.average, best.tolerance, upper, depth, upperQuotients2))
        {
            return true;
        }
        const double factor = m_factor;
        const double quotient = static_cast<double>(static_cast<uint32_t>(best.tolerance) / m_factor);
        const double distance = static_cast<double>(best.average) - t;
        const double reach = factor * factor * (quotient * quotient + upperQuotients2) - distance * distance;
        // A fit lies at most depth / 2 past the Euclidean tolerance E, so it
        // has E^2 - distance^2 >= -margin (2 E + margin).
        const double margin = static_cast<double>(depth) * 0.5 + 1.0;
        const double most = factor * std::sqrt(chains.maxQuotient * chains.maxQuotient + upperQuotients2);
        if (most < static_cast<double>(kExactLimit) && reach < -margin * (2.0 * most + margin) - 1.0)
        {
            return false;
        }
    }
    const int64_t half = halfWidth(lowerQuotients2, upperQuotients2);
    const std::size_t middle = static_cast<std::size_t>(
        std::lower_bound(table.begin(), table.end(), target,
                         [](const Entry& e, int64_t value) { return e.average < value; }) -
        table.begin());
    for (std::size_t k = middle; k < table.size() && table[k].average <= target + half; k = chains.next[k])
    {
        if (!spend(1))
        {
            return false;
        }
        if (fitsThrough(upperAverage + table[k].average, table[k].tolerance, upper, depth, upperQuotients2))
        {
            return true;
        }
    }
    for (uint32_t k = middle == 0 ? kNoEntry : static_cast<uint32_t>(middle - 1);
         k != kNoEntry && table[k].average >= target - half; k = chains.previous[k])
    {
        if (!spend(1))
        {
            return false;
        }
        if (fitsThrough(upperAverage + table[k].average, table[k].tolerance, upper, depth, upperQuotients2))
        {
            return true;
        }
    }
    return false;
}

// The least tolerance, a multiple of the factor, whose fold with a member's
// tolerance reaches required (kNever where none up to cap does).
int32_t WeightCombinationSearch::unfold(int64_t required, int32_t tolerance, int64_t cap)
{
    if (required <= 0)
    {
        return 0;
    }
    if (required > m_toleranceBound)
    {
        return kNever;
    }
    spend(1);
    const int64_t factor = m_factor;
    const double quotient = static_cast<double>(static_cast<uint32_t>(tolerance) / m_factor);
    const double wanted = (static_cast<double>(required) - 0.5) / factor;
    int64_t least = wanted > quotient ? static_cast<int64_t>(std::sqrt(wanted * wanted - quotient * quotient)) : 0;
    const auto reaches = [&](int64_t k) {
        return k * factor <= cap &&
               fold(static_cast<int32_t>(k * factor), tolerance, m_factor) >= required;
    };
    // The square root is off by at most one either way.
    while (least > 0 && reaches(least - 1))
    {
        --least;
    }
    while (least * factor <= cap && !reaches(least))
    {
        ++least;
    }
    return least * factor > cap ? kNever : static_cast<int32_t>(least * factor);
}

int32_t WeightCombinationSearch::needAt(const Need& need, int64_t rest) const
{
    if (rest < need.low)
    {
        return m_upperLimitOnly ? 0 : kNever;
    }
    const int64_t at = rest - need.low;
    return at < static_cast<int64_t>(need.least.size()) ? need.least[static_cast<std::size_t>(at)] : kNever;
}

// What no member needs: a lower sum must hold the weight by itself.
bool WeightCombinationSearch::needAlone(Need& need)
{
    // Only the rests that sums of the articles leave are asked.
    int64_t restLow = m_weight;
    int64_t restHigh = m_weight;
    for (const Article& article : m_articles)
    {
        restLow -= std::max<int64_t>(0, article.maxAverage);
        restHigh -= std::min<int64_t>(0, article.minAverage);
    }
    const int64_t low = std::max(-m_toleranceBound, restLow);
    const int64_t high = std::min(m_toleranceBound, restHigh);
    const int64_t width = std::max<int64_t>(0, high - low + 1);
    hold(m_entries + static_cast<std::size_t>(width));
    if (m_overBudget || !spend(static_cast<uint64_t>(width)))
    {
        return false;
    }
    need.low = low;
    need.least.clear();
    for (int64_t rest = need.low; rest <= high; ++rest)
    {
        need.least.push_back(
            static_cast<int32_t>(m_upperLimitOnly ? std::max<int64_t>(0, rest) : std::llabs(rest)));
    }
    return true;
}

// The need of the members with the article taken below them: its range is
// folded in before theirs, so each need is unfolded through it. Needs past
// what the articles below it can bring (cap) are never met and cut off.
bool WeightCombinationSearch::addBelow(const Need& above, const Article& article, int64_t cap, Need& into)
{
    const int64_t width =
        static_cast<int64_t>(above.least.size()) + article.maxAverage - article.minAverage;
    hold(m_entries + static_cast<std::size_t>(width));
    if (m_overBudget)
    {
        return false;
    }
    into.low = above.low + article.minAverage;
    into.least.assign(static_cast<std::size_t>(width), kNever);
    for (const Range& range : article.ranges)
    {
        // Paid range by range, so that the clock is looked at between.
        if (!spend(static_cast<uint64_t>(width)))
        {
            return false;
        }
        // Needs repeat (multiples of the factor): each is unfolded once per range.
        if (++m_unfoldStamp == 0)
        {
            std::fill(m_unfoldSeen.begin(), m_unfoldSeen.end(), 0);
            m_unfoldStamp = 1;
        }
        const std::size_t shift = static_cast<std::size_t>(range.average - article.minAverage);
        if (m_upperLimitOnly)
        {
            // Rests below the members' lowest: every choice of theirs holds the weight.
            std::fill(into.least.begin(), into.least.begin() + shift, 0);
        }
        for (std::size_t k = 0; k < above.least.size(); ++k)
        {
            const int32_t required = above.least[k];
            if (required == kNever)
            {
                continue;
            }
            int32_t least;
            const std::size_t key = static_cast<std::size_t>(required);
            if (key < m_unfoldSeen.size() && m_unfoldSeen[key] == m_unfoldStamp)
            {
                least = m_unfoldMemo[key];
            }
            else
            {
                least = unfold(required, range.tolerance, cap);
                if (key < kMaxMemo)
                {
                    if (key >= m_unfoldSeen.size())
                    {
                        m_unfoldSeen.resize(key + 1, 0);
                        m_unfoldMemo.resize(key + 1, 0);
                    }
                    m_unfoldSeen[key] = m_unfoldStamp;
                    m_unfoldMemo[key] = least;
                }
            }
            int32_t& at = into.least[k + shift];
            at = std::min(at, least);
        }
    }
    // Where the upper limit alone counts, the lowest rests need nothing and stay.
    std::size_t first = 0;
    while (!m_upperLimitOnly && first < into.least.size() && into.least[first] == kNever)
    {
        ++first;
    }
    std::size_t end = into.least.size();
    while (end > first && into.least[end - 1] == kNever)
    {
        --end;
    }
    into.least.erase(into.least.begin() + end, into.least.end());
    into.least.erase(into.least.begin(), into.least.begin() + first);
    into.low += first;
    return !m_overBudget;
}

// Whether a lower choice of the table brings what the need asks.
bool WeightCombinationSearch::reaches(const Need& need, const Table& table)
{
    const int64_t highest = need.low + static_cast<int64_t>(need.least.size()) - 1;
    auto entry = std::lower_bound(table.begin(), table.end(), m_weight - highest,
                                  [](const Entry& e, int64_t value) { return e.average < value; });
    for (; entry != table.end(); ++entry)
    {
        if (!spend(1))
        {
            return false;
        }
        const int64_t rest = m_weight - entry->average;
        if (rest < need.low)
        {
            return m_upperLimitOnly;
        }
        if (entry->tolerance >= need.least[static_cast<std::size_t>(rest - need.low)])
        {
            return true;
        }
    }
    return false;
}

// Whether the lowest member with one of its ranges, and the members above it, hold the weight alone.
bool WeightCombinationSearch::fitsAlone(const Article& lowest, const Need& above)
{
    for (const Range& range : lowest.ranges)
    {
        if (!spend(1))
        {
            return false;
        }
        if (range.tolerance >= needAt(above, m_weight - range.average))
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
// the article, so each member is found by halving. What the members found
// need of the articles below is kept per rest of the weight and grows by one
// member at a time, so a probe is one pass over a table's window.
bool WeightCombinationSearch::firstCombination(bool requirement, std::vector<std::size_t>& members)
{
    members.clear();
    bool holds = false;
    int limit = static_cast<int>(m_articles.size()); // members lie below
    Need above;  // of the members found
    Need upper;  // of those above the lowest member
    if (!needAlone(above))
    {
        return false;
    }
    const auto table = [this](int below, bool need) -> const Table& {
        return need ? m_required[below + 1] : m_any[below + 1];
    };
    // [i]: the rests of the weight that sums of articles 0..i-1 leave.
    std::vector<int64_t> restLow(m_articles.size() + 1, m_weight);
    std::vector<int64_t> restHigh(m_articles.size() + 1, m_weight);
    for (std::size_t i = 0; i < m_articles.size(); ++i)
    {
        restLow[i + 1] = restLow[i] - std::max<int64_t>(0, m_articles[i].maxAverage);
        restHigh[i + 1] = restHigh[i] - std::min<int64_t>(0, m_articles[i].minAverage);
    }
    while (true)
    {
        const bool need = requirement && !holds;
        if (!members.empty() && !need && fitsAlone(m_articles[members.front()], upper))
        {
            return true;
        }
        if (m_overBudget || limit == 0 || !reaches(above, table(limit - 1, need)))
        {
            return false; // nothing fits at all (only ever at the top)
        }
        int low = 0;
        int high = limit - 1;
        while (low < high)
        {
            const int middle = low + (high - low) / 2;
            if (reaches(above, table(middle, need)))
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
        upper.least.swap(above.least);
        upper.low = above.low;
        if (!addBelow(upper, m_articles[low], halfWidth(m_lowerQuotients2[low], 0), above))
        {
            return false;
        }
        // Only the rests that sums of the articles below leave are asked.
        clipNeed(above, restLow[low], restHigh[low]);
    }
}

bool WeightCombinationSearch::weighCombination(const std::vector<std::size_t>& members,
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
        Window window;
        window.least = leastAbove[j + 1];
        window.most = mostAbove[j + 1];
        window.quotients2 = quotients2[count] - quotients2[j + 1];
        window.count = count - 1 - j;
        window.sure = m_upperLimitOnly ? m_weight - leastAbove[j + 1] : std::numeric_limits<int64_t>::max();
        if (!extend(none, m_below[j], *m_members[j], j == 0, window, m_below[j + 1]))
        {
            return false;
        }
    }
    m_belowChains.assign(count, Chains());
    for (std::size_t j = 1; j < count; ++j)
    {
        chain(m_below[j], m_belowChains[j]);
    }
    m_lowerQuotients2 = quotients2;
    // A negative tolerance is the weight database's to fold (and report).
    m_negative = false;
    for (const Article* member : m_members)
    {
        for (const WeightToleranceType& given : *member->given)
        {
            m_negative = m_negative || given.tolerance < 0;
        }
    }
    m_folds.resize(count + 1);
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
bool WeightCombinationSearch::enumerate(std::size_t level, int64_t upperAverage, double upperQuotients2)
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
            newChoice(m_chosen.size());
            const bool onward = anyFit(m_below[level - 1], m_belowChains[level - 1], average, m_chosen.data(),
                                       m_chosen.size(),
                                       m_lowerQuotients2[level - 1], upperQuotients2 + quotient * quotient);
            if (onward && enumerate(level - 1, average, upperQuotients2 + quotient * quotient))
            {
                return true;
            }
            m_chosen.pop_back();
            continue;
        }
        m_chosen.pop_back();
        // The sum as WeightDatabaseLogic folds it, members in order: through
        // the folds kept for the upper members where no tolerance is negative.
        WeightToleranceType sum = (*m_members[0]->given)[m_choice[0]];
        sum.average = static_cast<int32_t>(average); // the basket is bounded: no sum saturates
        if (m_negative)
        {
            for (std::size_t j = 1; j < m_members.size(); ++j)
            {
                sum.tolerance =
                    m_logic.combineTolerances(sum.tolerance, (*m_members[j]->given)[m_choice[j]].tolerance, true);
            }
        }
        else if (m_members.size() > 1)
        {
            if (bound(average, sum.tolerance, m_chosen.size(), upperQuotients2) == Bound::Misses)
            {
                continue;
            }
            sum.tolerance = foldThrough(sum.tolerance, m_chosen.data(), m_chosen.size());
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

} // namespace sco
} // namespace zarn
