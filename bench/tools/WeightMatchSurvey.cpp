// Survey of the combination search over many random realistic 16 x 3 baskets
// (run by hand at Release, never by bench/run.sh: ten million baskets take
// minutes on four cores). Per model: how many went over a guard, and the
// distribution of steps and time per search (the thread's CPU time: median,
// 99.99 %, most). Every
// SCO_SURVEY_CHECK-th basket (default 50) is also asked of the search as it
// was, with its guard lifted, and must get the same answer; SCO_SURVEY_PREVIOUS
// surveys the search as it was instead.
//
// Usage: weight_match_survey [baskets per model, default 2,000,000, or one count per
// model separated by commas] [threads, default 4]

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <time.h>
#include <vector>

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_int_distribution.hpp>
#include <boost/random/uniform_real_distribution.hpp>

#include "LibFlowLogic/Source/WeightSecurityLogic/SecurityLevelHandlerBase.h"
#include "LibFlowLogic/Source/WeightSecurityLogic/WeightCombinationSearch.h"
#include "LibFlowLogic/Source/WeightSecurityLogic/WeightDatabaseLogic.h"
#include "bench/PreviousCombinationSearch.h"

namespace {

using namespace zarn::sco;

typedef std::vector<std::vector<WeightToleranceType>> Basket;

// SCO_SURVEY_PREVIOUS surveys the search as it was, with its guard then.
const bool surveyPrevious = std::getenv("SCO_SURVEY_PREVIOUS") != nullptr;
// The previous search's guard of 2^23 = 8,388,608 steps, used only when SCO_SURVEY_PREVIOUS is
// set; main also prints it as the guard that the most steps are divided by.
const uint64_t kPreviousGuard = uint64_t(1) << 23;
typedef boost::random::mt19937 Random;

// Both ends are inclusive: draw(random, 0, 2) gives 0, 1 or 2.
int draw(Random& random, int low, int high)
{
    return boost::random::uniform_int_distribution<int>(low, high)(random);
}

double uniform(Random& random, double low, double high)
{
    return boost::random::uniform_real_distribution<double>(low, high)(random);
}

// One instance is shared by every worker thread, and only its const members are called here. The
// function-local static is built once, even when threads first call this at the same time.
const WeightDatabaseLogic& logic()
{
    static WeightDatabaseLogic instance(nullptr, WeightDatabaseLogicCfg());
    return instance;
}

struct Model
{
    const char* name;
    // With heaviest, this bounds the uniform draw of an article's base weight, so each article has
    // one base that its three learnt weights scatter around.
    int lightest;     // grams of an article's first learnt weight
    int heaviest;
    // For example, 0.08 puts each average within ±8 % of the base: a base of 1000 g gives averages
    // from 920 to 1080 g.
    double spread;    // the learnt weights lie this share of it apart at most
    double narrowest; // deviations drawn from floor + narrowest..widest of (ceiling - floor)
    double widest;
    // This is drawn per article and per weight, so the number of articles summed varies from
    // weight to weight.
    int putDown;      // per cent of the articles in the weight
};

// The statistic database keeps a deviation between max(1 %, 1 g) and max(20 %, 5.5 g) of the weight.
const Model kModels[] = {
    {"issue: 30 g-2 kg, 8 %, floor..ceiling, most at once", 30, 2000, 0.08, 0.0, 1.0, 85},
    {"mature: 30 g-2 kg, 8 %, near the floor, most at once", 30, 2000, 0.08, 0.0, 0.1, 85},
    {"young: 30 g-2 kg, 8 %, near the ceiling, most at once", 30, 2000, 0.08, 0.8, 1.0, 85},
    {"few at once: 30 g-2 kg, 8 %, floor..ceiling, a third at once", 30, 2000, 0.08, 0.0, 1.0, 33},
    {"light: 30-300 g, 4 %, floor..ceiling, half at once", 30, 300, 0.04, 0.0, 1.0, 50},
};

// Each of the 16 articles gets three ranges. For an average of 1000 g, the floor is 10 and the
// ceiling 200, and a draw of 0.5 gives a deviation of 105. At 30 g, the floor is 1 (the 1 g
// minimum) and the ceiling 6 (20 % of 30 is 6, above the 5.5 g minimum).
Basket basket(Random& random, const Model& model)
{
    Basket result(16);
    for (std::vector<WeightToleranceType>& ranges : result)
    {
        const int base = draw(random, model.lightest, model.heaviest);
        for (int r = 0; r < 3; ++r)
        {
            const int average = static_cast<int>(std::lround(base * (1.0 + uniform(random, -model.spread, model.spread))));
            const double floor = std::max(0.01 * average, 1.0);
            const double ceiling = std::max(0.2 * average, 5.5);
            const double deviation =
                floor + (ceiling - floor) * uniform(random, model.narrowest, model.widest);
            // Stored as whole grams; the weight database makes the tolerance with its factor 3.
            const int stored = std::max(1, static_cast<int>(std::lround(deviation)));
            ranges.push_back(WeightToleranceType{average, static_cast<int32_t>(logic().toleranceFactor()) * stored});
        }
    }
    return result;
}

// A weight inside (kind 0) or just outside (kind 1: between sums) one range
// sum of the articles put down.
int weight(Random& random, const Model& model, const Basket& basket, int kind)
{
    WeightToleranceType sum{0, 0};
    bool first = true;
    // This repeats until at least one article is put down, so the sum is never empty. With putDown
    // 33, no article is chosen about 0.67^16 ≈ 0.17 % of the time.
    while (first)
    {
        for (const std::vector<WeightToleranceType>& ranges : basket)
        {
            if (draw(random, 1, 100) > model.putDown)
            {
                continue;
            }
            // The index 0 to 2 relies on basket() giving every article exactly three ranges.
            const WeightToleranceType& range = ranges[draw(random, 0, 2)];
            // The first chosen range sets the tolerance as it is; each later one is folded in by
            // the weight database's combineTolerances.
            sum.tolerance = first ? range.tolerance : logic().combineTolerances(sum.tolerance, range.tolerance, true);
            sum.average += range.average;
            first = false;
        }
    }
    if (kind == 0)
    {
        return sum.average + draw(random, -sum.tolerance, sum.tolerance);
    }
    // The weight lands 1 to 40 g outside the tolerance of this one sum, on either side. Another
    // combination may still hold it, so a kind 1 weight can still end in a fit.
    return sum.average + (draw(random, 0, 1) == 0 ? -1 : 1) * (sum.tolerance + draw(random, 1, 40));
}

// The thread's own CPU time: other programs on the machine do not stretch it.
double cpuMicroseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e6 + now.tv_nsec / 1e3;
}

// Kept small because main holds one per basket, up to millions per model; the steps are capped at
// UINT32_MAX when stored.
struct Result
{
    uint32_t steps;
    float microseconds;
};

// Totals are filled by casting the search's Outcome to int and read with these names, so this
// order must match the integer values of WeightCombinationSearch::Outcome.
enum Answer
{
    kFit,
    kNoFit,
    kOver
};

// Two searches count as agreeing only if these texts are equal: the outcome number, the members in
// order, a slash, the other indices, then the fitting ranges.
std::string answerText(int outcome, const std::vector<std::size_t>& members,
                       const std::vector<WeightToleranceType>& fitting, const std::vector<std::size_t>& other)
{
    std::string text = std::to_string(outcome) + ":";
    for (std::size_t k : members)
    {
        text += " " + std::to_string(k);
    }
    text += " /";
    for (std::size_t k : other)
    {
        text += " " + std::to_string(k);
    }
    return text + " " + WeightDatabaseLogic::rangesText(fitting);
}

// Each thread owns one of these and updates it without locking; main merges them after the threads
// are joined.
struct Totals
{
    long answers[3] = {0, 0, 0};
    long checked = 0;
    long differ = 0;
    uint64_t mostSteps = 0;
    std::string worst;
    std::string worstBasket; // as an initializer, for a benchmark case
};

// Prints the basket as nested braces, for example {{{1000, 30}, {1010, 45}, {990, 60}}, ...}. Each
// last element is found by address, so it gets no trailing comma.
std::string initializer(const Basket& basket)
{
    std::string text = "{";
    for (const std::vector<WeightToleranceType>& ranges : basket)
    {
        text += "{";
        for (const WeightToleranceType& range : ranges)
        {
            text += "{" + std::to_string(range.average) + ", " + std::to_string(range.tolerance) + "}" +
                    (&range == &ranges.back() ? "" : ", ");
        }
        text += std::string("}") + (&ranges == &basket.back() ? "" : ", ");
    }
    return text + "}";
}

// results must hold count entries, indexed by basket number. Kinds alternate with b, one weight in
// eight is checked against the upper limit only, and one in six requires a single random article.
// lock only serialises printing.
void survey(const Model& model, uint32_t seed, long count, std::vector<Result>& results, Totals& totals,
            long checkEvery, std::mutex& lock)
{
    Random random(seed);
    for (long b = 0; b < count; ++b)
    {
        const Basket drawn = basket(random, model);
        const int kind = static_cast<int>(b % 2);
        const int w = weight(random, model, drawn, kind);
        const bool upperLimitOnly = draw(random, 0, 7) == 0;
        std::vector<bool> required;
        if (draw(random, 0, 5) == 0)
        {
            required.assign(drawn.size(), false);
            required[draw(random, 0, 15)] = true;
        }
        std::vector<const std::vector<WeightToleranceType>*> ranges;
        for (const std::vector<WeightToleranceType>& r : drawn)
        {
            ranges.push_back(&r);
        }
        std::vector<std::size_t> members, other;
        std::vector<WeightToleranceType> fitting;
        const double start = cpuMicroseconds();
        WeightCombinationSearch::Outcome outcome;
        uint64_t steps = 0;
        if (surveyPrevious)
        {
            bench::PreviousCombinationSearch previous(logic(), ranges, w, upperLimitOnly, kPreviousGuard);
            outcome = static_cast<WeightCombinationSearch::Outcome>(previous.find(required, members, fitting, other));
            steps = previous.steps();
        }
        else
        {
            WeightCombinationSearch search(logic(), ranges, w, upperLimitOnly,
                                           SecurityLevelHandlerBase::kCombinationSearchBudget);
            outcome = search.find(required, members, fitting, other);
            steps = search.steps();
        }
        const double took = cpuMicroseconds() - start;
        results[b] = Result{static_cast<uint32_t>(std::min<uint64_t>(steps, UINT32_MAX)), static_cast<float>(took)};
        ++totals.answers[static_cast<int>(outcome)];
        // Strictly greater, so within one thread the first basket to reach the most steps is the
        // one kept.
        if (steps > totals.mostSteps)
        {
            totals.mostSteps = steps;
            totals.worstBasket = initializer(drawn);
            totals.worst = "seed " + std::to_string(seed) + " basket " + std::to_string(b) + " weight " +
                           std::to_string(w) + (upperLimitOnly ? " upper only" : "") +
                           (required.empty() ? "" : " required");
        }
        // This also runs for b == 0 and for every basket over the guard. A checkEvery of 0 or less
        // turns checking off, and so does surveying the previous search.
        if (!surveyPrevious && checkEvery > 0 && (b % checkEvery == 0 || outcome == WeightCombinationSearch::Outcome::OverBudget))
        {
            // UINT64_MAX / 4 lifts the guard, so the previous search finishes every basket it
            // checks.
            bench::PreviousCombinationSearch before(logic(), ranges, w, upperLimitOnly, UINT64_MAX / 4);
            std::vector<std::size_t> members2, other2;
            std::vector<WeightToleranceType> fitting2;
            const int outcome2 = static_cast<int>(before.find(required, members2, fitting2, other2));
            ++totals.checked;
            if (answerText(static_cast<int>(outcome), members, fitting, other) !=
                answerText(outcome2, members2, fitting2, other2))
            {
                ++totals.differ;
                // Only the print is locked; differ belongs to this thread's own Totals.
                std::lock_guard<std::mutex> guard(lock);
                std::printf("DIFFERENT ANSWER %s basket %ld weight %d\n", model.name, b, w);
            }
        }
    }
}

// This picks the nearest rank at round(q · (n − 1)) and reorders values. For n = 2,000,000 and q =
// 0.9999, that index is 1,999,799, and q = 1.0 gives the maximum. values must not be empty; main
// skips models with no baskets.
template <typename T, typename Key>
T quantile(std::vector<T>& values, double q, Key key)
{
    const std::size_t at = std::min(values.size() - 1, static_cast<std::size_t>(q * (values.size() - 1) + 0.5));
    std::nth_element(values.begin(), values.begin() + at, values.end(),
                     [&key](const T& a, const T& b) { return key(a) < key(b); });
    return values[at];
}

} // namespace

int main(int argc, char** argv)
{
    // One count for every model, or one per model separated by commas.
    std::vector<long> counts;
    // "100,200" yields the counts {100, 200}. A leading non-digit yields a 0 and ends the parse.
    // Models past the last count reuse it, and a count of 0 or less skips the model.
    for (const char* given = argc > 1 ? argv[1] : "2000000"; *given != '\0';)
    {
        char* end = nullptr;
        counts.push_back(std::strtol(given, &end, 10));
        given = *end == ',' ? end + 1 : end;
        if (end == given && *end != '\0')
        {
            break;
        }
    }
    const int threads = argc > 2 ? std::max(1, std::atoi(argv[2])) : 4;
    const char* every = std::getenv("SCO_SURVEY_CHECK");
    const long checkEvery = every != nullptr ? std::atol(every) : 50;
    const uint64_t guard = surveyPrevious ? kPreviousGuard : SecurityLevelHandlerBase::kCombinationSearchBudget;
    long all = 0;
    long allOver = 0;
    for (const Model& model : kModels)
    {
        const std::size_t index = static_cast<std::size_t>(&model - kModels);
        const long perModel = counts.empty() ? 0 : counts[std::min(index, counts.size() - 1)];
        if (perModel <= 0)
        {
            continue;
        }
        std::vector<Result> results(perModel);
        std::vector<Totals> totals(threads);
        std::vector<std::thread> workers;
        std::mutex lock;
        const auto start = std::chrono::steady_clock::now();
        for (int t = 0; t < threads; ++t)
        {
            // Integer division splits the baskets evenly, so no basket is dropped: 10 baskets on 4
            // threads give 0–2, 2–5, 5–7 and 7–10.
            const long from = perModel * t / threads;
            const long to = perModel * (t + 1) / threads;
            workers.emplace_back([&, t, from, to] {
                std::vector<Result> part(to - from);
                // The seed differs per model and per thread, so no two workers draw the same
                // baskets, and a printed seed and basket number identify a basket for rerunning.
                survey(model, 7919u * static_cast<uint32_t>(&model - kModels) + 104729u * t + 1u, to - from, part,
                       totals[t], checkEvery, lock);
                // Each thread writes only its own slice of results, so the copy needs no lock.
                std::copy(part.begin(), part.end(), results.begin() + from);
            });
        }
        for (std::thread& worker : workers)
        {
            worker.join();
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        Totals sum;
        for (const Totals& t : totals)
        {
            for (int a = 0; a < 3; ++a)
            {
                sum.answers[a] += t.answers[a];
            }
            sum.checked += t.checked;
            sum.differ += t.differ;
            // With >=, a later thread wins a tie, so the reported worst basket may come from any
            // thread that reached the same count.
            if (t.mostSteps >= sum.mostSteps)
            {
                sum.mostSteps = t.mostSteps;
                sum.worst = t.worst;
                sum.worstBasket = t.worstBasket;
            }
        }
        const auto bySteps = [](const Result& r) { return r.steps; };
        const auto byTime = [](const Result& r) { return r.microseconds; };
        // Each call reorders results, which is harmless because the sum below does not depend on
        // order.
        const Result s50 = quantile(results, 0.5, bySteps);
        const Result s90 = quantile(results, 0.9, bySteps);
        const Result s99 = quantile(results, 0.99, bySteps);
        const Result s9999 = quantile(results, 0.9999, bySteps);
        const Result sMax = quantile(results, 1.0, bySteps);
        const Result t50 = quantile(results, 0.5, byTime);
        const Result t90 = quantile(results, 0.9, byTime);
        const Result t99 = quantile(results, 0.99, byTime);
        double total = 0;
        for (const Result& r : results)
        {
            total += r.microseconds;
        }
        const Result t9999 = quantile(results, 0.9999, byTime);
        const Result tMax = quantile(results, 1.0, byTime);
        std::printf("%s: %ld baskets in %.0f s (%d threads), %ld fit, %ld no fit, %ld over a guard; checked %ld "
                    "against the search as it was, %ld differ\n"
                    "  steps median %u, 90 %% %u, 99 %% %u, 99.99 %% %u, most %u (guard %llu, most / guard %.4f; %s)\n"
                    "  time  median %.1f us, 90 %% %.1f us, 99 %% %.1f us, 99.99 %% %.1f us, most %.1f us, mean %.1f us\n",
                    model.name, perModel, seconds, threads, sum.answers[kFit], sum.answers[kNoFit],
                    sum.answers[kOver], sum.checked, sum.differ, s50.steps, s90.steps, s99.steps, s9999.steps, sMax.steps,
                    static_cast<unsigned long long>(guard), static_cast<double>(sMax.steps) / guard,
                    sum.worst.c_str(), t50.microseconds, t90.microseconds, t99.microseconds, t9999.microseconds,
                    tMax.microseconds, total / static_cast<double>(perModel));
        if (std::getenv("SCO_SURVEY_WORST") != nullptr)
        {
            std::printf("  the basket of the most steps: %s\n", sum.worstBasket.c_str());
        }
        std::fflush(stdout);
        all += perModel;
        allOver += sum.answers[kOver];
    }
    std::printf("all models: %ld baskets, %ld over a guard\n", all, allOver);
    // The exit status is 1 if any basket of any model went over a guard.
    return allOver == 0 ? 0 : 1;
}
