// The combination search of the weight matching (log level INFO), against the
// search as it was before the windows per sum and suffix, the needs kept per
// member and the folds kept per depth (kept in PreviousCombinationSearch.h,
// with the station's guard then) in the same run:
// - 16 articles of 1, 2 and 3 weight ranges about 1 kg apart, for a weight
//   below every article, a late fit (all 16) and a weight between sums;
// - the realistic model: 16 articles of three learnt ranges a few per cent
//   apart, mature narrow ones beside young wide ones, with weights that fit and
//   weights between sums (64 baskets each; one search per iteration);
// - the honest basket of the most steps found by bench/tools/WeightMatchSurvey
//   in the model of 16 articles of 30 g to 2 kg, three learnt ranges within
//   8 % of the weight, deviations between the statistic database's floor and
//   ceiling, most of them put down at once;
// - built input: sums so many and so far apart that the tables outgrow their
//   guard (it trips), tolerances of 60 kg on 1 kg articles, where every window
//   is as wide as the tolerances and only the sums' own spread keeps the needs
//   small, and 20,030 ranges per article, on which the search as it was ran
//   into its step guard;
// then, outside the timed cases: the slowest search of each case, how many of
// 100,000 realistic baskets (SCO_MATCH_BASKETS) go over the search's guard,
// and time and memory of a basket crafted against it (one article far from 15
// near-equal ones, the weight in the far article's gap).

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <time.h>

#include <benchmark/benchmark.h>
#include <boost/filesystem.hpp>
#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_int_distribution.hpp>

#include "LibFlowLogic/Source/WeightSecurityLogic/SecurityLevelHandlerBase.h"
#include "LibFlowLogic/Source/WeightSecurityLogic/WeightCombinationSearch.h"
#include "LibFlowLogic/Source/WeightSecurityLogic/WeightDatabaseLogic.h"
#include "LibFlowLogic/Test/SurveyBasket.h"
#include "LibLogger/Source/Logger.h"
#include "bench/BenchSupport.h"
#include "bench/PreviousCombinationSearch.h"

namespace {

using namespace zarn::sco;

typedef std::vector<std::vector<WeightToleranceType>> Basket;

const int kArticles = 16;
const int kNoFit = 500;      // below every article
const int kLateFit = 136000; // all 16 at their first range; no smaller combination holds it
const uint64_t kPreviousBudget = uint64_t(1) << 23; // the station's guard for the previous search
const int kRealisticBaskets = 64;

WeightDatabaseLogic& logic()
{
    static WeightDatabaseLogic instance(nullptr, WeightDatabaseLogicCfg());
    return instance;
}

std::vector<const std::vector<WeightToleranceType>*> pointers(const Basket& basket)
{
    std::vector<const std::vector<WeightToleranceType>*> result;
    for (const std::vector<WeightToleranceType>& ranges : basket)
    {
        result.push_back(&ranges);
    }
    return result;
}

enum class Answer
{
    Fit,
    NoFit,
    Refused
};
const char* const kAnswer[] = {"fit", "no fit", "refused"};

Answer searchNow(const Basket& basket, int weight, uint64_t* steps = nullptr, std::size_t* entries = nullptr)
{
    WeightCombinationSearch search(logic(), pointers(basket), weight, false,
                                   SecurityLevelHandlerBase::kCombinationSearchBudget);
    std::vector<std::size_t> members;
    std::vector<WeightToleranceType> fitting;
    std::vector<std::size_t> other;
    const WeightCombinationSearch::Outcome outcome = search.find(std::vector<bool>(), members, fitting, other);
    if (steps != nullptr)
    {
        *steps = search.steps();
    }
    if (entries != nullptr)
    {
        *entries = search.peakEntries();
    }
    return outcome == WeightCombinationSearch::Outcome::Fit           ? Answer::Fit
           : outcome == WeightCombinationSearch::Outcome::NothingFits ? Answer::NoFit
                                                                       : Answer::Refused;
}

Answer searchBefore(const Basket& basket, int weight)
{
    bench::PreviousCombinationSearch search(logic(), pointers(basket), weight, false, kPreviousBudget);
    std::vector<std::size_t> members;
    std::vector<WeightToleranceType> fitting;
    std::vector<std::size_t> other;
    const bench::PreviousCombinationSearch::Outcome outcome =
        search.find(std::vector<bool>(), members, fitting, other);
    return outcome == bench::PreviousCombinationSearch::Outcome::Fit           ? Answer::Fit
           : outcome == bench::PreviousCombinationSearch::Outcome::NothingFits ? Answer::NoFit
                                                                                : Answer::Refused;
}

// Article i weighs about 1000 (i + 1) g; its further learnt weights lie 150 g above and below.
Basket kilogramBasket(int ranges)
{
    const int offsets[] = {0, 150, -150};
    Basket basket(kArticles);
    for (int i = 0; i < kArticles; ++i)
    {
        for (int r = 0; r < ranges; ++r)
        {
            basket[i].push_back(WeightToleranceType{1000 * (i + 1) + offsets[r], 10});
        }
    }
    return basket;
}

// A weight from start up that no combination holds.
int betweenSums(const Basket& basket, int start)
{
    int weight = start;
    while (searchNow(basket, weight) != Answer::NoFit)
    {
        ++weight;
    }
    return weight;
}

typedef boost::random::mt19937 Random;
int draw(Random& random, int low, int high)
{
    return boost::random::uniform_int_distribution<int>(low, high)(random);
}

// Articles of 50 g to 1.5 kg with three learnt weights a few per cent apart;
// a mature range is narrow, a young one as wide as the weight database makes
// a barcode's first range (a fifth of the weight as deviation, times 3).
Basket realisticBasket(Random& random)
{
    Basket basket(kArticles);
    for (std::vector<WeightToleranceType>& ranges : basket)
    {
        const int base = draw(random, 50, 1500);
        for (int r = 0; r < 3; ++r)
        {
            const int average = base + base * draw(random, -40, 40) / 1000;
            const bool young = draw(random, 0, 2) == 0;
            const int deviation =
                young ? std::max(6, (average + 4) / 5) : std::max(1, average * draw(random, 5, 20) / 1000);
            ranges.push_back(WeightToleranceType{average, 3 * deviation});
        }
    }
    return basket;
}

// A weight inside one range sum of a random combination.
int fittingWeight(Random& random, const Basket& basket)
{
    WeightToleranceType sum;
    bool first = true;
    while (first)
    {
        for (const std::vector<WeightToleranceType>& ranges : basket)
        {
            if (draw(random, 0, 1) == 0)
            {
                continue;
            }
            const WeightToleranceType& range = ranges[draw(random, 0, static_cast<int>(ranges.size()) - 1)];
            if (first)
            {
                sum = range;
                first = false;
                continue;
            }
            sum.tolerance = logic().combineTolerances(sum.tolerance, range.tolerance, true);
            sum.average += range.average;
        }
    }
    return sum.average + draw(random, -sum.tolerance, sum.tolerance);
}

int heaviest(const Basket& basket)
{
    int sum = 0;
    for (const std::vector<WeightToleranceType>& ranges : basket)
    {
        int most = 0;
        for (const WeightToleranceType& range : ranges)
        {
            most = std::max(most, range.average);
        }
        sum += most;
    }
    return sum;
}

using test::kSurveyWeight;
using test::surveyBasket;

// Three ranges per article at random multiples of 100 g up to 6 t, tolerance
// 10: the sums lie 100 g apart and none holds a weight of 50 g past a
// hundred, and there are more of them than the tables may hold.
Basket manySumsBasket()
{
    Random random(7u);
    Basket basket(kArticles);
    for (std::vector<WeightToleranceType>& ranges : basket)
    {
        for (int r = 0; r < 3; ++r)
        {
            ranges.push_back(WeightToleranceType{100 * draw(random, 1000, 60000), 10});
        }
    }
    return basket;
}
const int kManySumsWeight = 100 * 240000 + 50;

// Ranges of 1 kg with tolerances of 60 kg: sixteen of them reach 250 kg, no
// fifteen do; the windows of 480 kg would be near the tables' guard.
Basket wideBasket()
{
    Basket basket(kArticles);
    for (int i = 0; i < kArticles; ++i)
    {
        basket[i] = {WeightToleranceType{1000, 60000}, WeightToleranceType{1001, 60000},
                     WeightToleranceType{1002, 59000 + 30 * i}};
    }
    return basket;
}
const int kWideWeight = 250000;

// Thirty light ranges (2 to 60 g, tolerance 0) and 20,000 far ones (1 t and
// more) per article, for an odd weight of 41 g: nothing fits. Making every
// sum of the far ranges only to drop it took 7.2 million steps; the search as
// it was ran into its step guard.
Basket manyRangesBasket()
{
    Basket basket(kArticles);
    for (std::vector<WeightToleranceType>& ranges : basket)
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
    return basket;
}
const int kManyRangesWeight = 41;

// 512 ranges per article of nearly one average and every tolerance: the
// tables' sums collapse onto a few hundred averages, the merging of their
// runs is most of the work, and some two members hold the weight. The
// search passes a tenth of its budget and ends at its time limit.
Basket pastATenthBasket()
{
    Basket basket(kArticles);
    for (std::vector<WeightToleranceType>& ranges : basket)
    {
        for (int r = 0; r < 512; ++r)
        {
            ranges.push_back(WeightToleranceType{100 + r % 7, 3 * (1 + r)});
        }
    }
    return basket;
}
const int kPastATenthWeight = 1650;

struct Case
{
    std::string name;
    std::vector<Basket> baskets;
    std::vector<int> weights;
};

std::vector<Case>& cases()
{
    static std::vector<Case> all;
    if (!all.empty())
    {
        return all;
    }
    for (int ranges = 1; ranges <= 3; ++ranges)
    {
        const Basket basket = kilogramBasket(ranges);
        const std::string name = "16x" + std::to_string(ranges) + "_1kg_";
        all.push_back({name + "NoFit", {basket}, {kNoFit}});
        all.push_back({name + "LateFit", {basket}, {kLateFit}});
        all.push_back({name + "BetweenSums", {basket}, {betweenSums(basket, kLateFit / 2 + 25)}});
    }
    Random random(20261214u);
    Case fits{"16x3_Realistic_Fit", {}, {}};
    Case between{"16x3_Realistic_BetweenSums", {}, {}};
    while (fits.baskets.size() < kRealisticBaskets)
    {
        const Basket basket = realisticBasket(random);
        fits.baskets.push_back(basket);
        fits.weights.push_back(fittingWeight(random, basket));
    }
    // Weights no combination holds, drawn over the sums of up to half the basket.
    while (between.baskets.size() < kRealisticBaskets)
    {
        const Basket basket = realisticBasket(random);
        for (int tries = 0; tries < 200; ++tries)
        {
            const int weight = draw(random, 1, heaviest(basket) / 2);
            if (searchNow(basket, weight) == Answer::NoFit)
            {
                between.baskets.push_back(basket);
                between.weights.push_back(weight);
                break;
            }
        }
    }
    all.push_back(fits);
    all.push_back(between);
    all.push_back({"16x3_SurveyMostSteps", {surveyBasket()}, {kSurveyWeight}});
    all.push_back({"Built_ManySumsOverTheTables", {manySumsBasket()}, {kManySumsWeight}});
    all.push_back({"Built_WideTolerances", {wideBasket()}, {kWideWeight}});
    all.push_back({"Built_ManyRangesNearTheStepGuard", {manyRangesBasket()}, {kManyRangesWeight}});
    all.push_back({"Built_ManyRangesPastATenth", {pastATenthBasket()}, {kPastATenthWeight}});
    return all;
}

void run(benchmark::State& state, const Case& c, bool before)
{
    Logger::setReportLevel(Logger::INFO);
    std::size_t next = 0;
    int answers[3] = {0, 0, 0};
    for (auto _ : state)
    {
        const Answer answer = before ? searchBefore(c.baskets[next], c.weights[next])
                                     : searchNow(c.baskets[next], c.weights[next]);
        ++answers[static_cast<int>(answer)];
        next = (next + 1) % c.baskets.size();
    }
    std::string label;
    for (int a = 0; a < 3; ++a)
    {
        if (answers[a] > 0)
        {
            label += (label.empty() ? "" : ", ") + std::to_string(answers[a]) + " " + kAnswer[a];
        }
    }
    state.SetLabel(label);
    state.SetItemsProcessed(state.iterations());
}

double milliseconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

// Kilobytes of a line of /proc/self/status.
long statusKb(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
    {
        if (line.compare(0, std::string(key).size(), key) == 0)
        {
            return std::atol(line.c_str() + std::string(key).size());
        }
    }
    return -1;
}

void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The thread's own CPU time: other programs on the machine do not stretch it.
double cpuMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// The slowest search of each case (CPU time), with its answers and the most steps.
void slowest()
{
    for (const Case& c : cases())
    {
        double now = 0;
        double before = 0;
        int refusedNow = 0;
        int refused = 0;
        uint64_t mostSteps = 0;
        for (std::size_t k = 0; k < c.baskets.size(); ++k)
        {
            double start = cpuMilliseconds();
            uint64_t steps = 0;
            refusedNow += searchNow(c.baskets[k], c.weights[k], &steps) == Answer::Refused ? 1 : 0;
            now = std::max(now, cpuMilliseconds() - start);
            mostSteps = std::max(mostSteps, steps);
            start = cpuMilliseconds();
            refused += searchBefore(c.baskets[k], c.weights[k]) == Answer::Refused ? 1 : 0;
            before = std::max(before, cpuMilliseconds() - start);
        }
        std::printf("%s: slowest search %.3f ms CPU (%d of %zu refused, most steps %llu), previous search %.3f ms "
                    "CPU (%d refused)\n",
                    c.name.c_str(), now, refusedNow, c.baskets.size(), static_cast<unsigned long long>(mostSteps),
                    before, refused);
    }
}

void guard()
{
    const char* given = std::getenv("SCO_MATCH_BASKETS");
    const long baskets = given != nullptr ? std::atol(given) : 100000;
    Random random(662026u);
    long over = 0;
    long fits = 0;
    uint64_t mostSteps = 0;
    std::size_t mostEntries = 0;
    double longest = 0;
    const auto start = std::chrono::steady_clock::now();
    for (long b = 0; b < baskets; ++b)
    {
        const Basket basket = realisticBasket(random);
        // Half inside a sum, half anywhere up to the heaviest half (mostly between sums).
        const int weight =
            b % 2 == 0 ? fittingWeight(random, basket) : draw(random, 1, std::max(2, heaviest(basket) / 2));
        uint64_t steps = 0;
        std::size_t entries = 0;
        const auto one = std::chrono::steady_clock::now();
        const Answer answer = searchNow(basket, weight, &steps, &entries);
        longest = std::max(longest, milliseconds(one));
        over += answer == Answer::Refused ? 1 : 0;
        fits += answer == Answer::Fit ? 1 : 0;
        mostSteps = std::max(mostSteps, steps);
        mostEntries = std::max(mostEntries, entries);
    }
    std::printf("%ld realistic 16 x 3 baskets: %ld over the guard, %ld fit; most steps %llu of %llu, most table "
                "entries %zu, slowest search %.3f ms, mean %.3f ms\n",
                baskets, over, fits, static_cast<unsigned long long>(mostSteps),
                static_cast<unsigned long long>(SecurityLevelHandlerBase::kCombinationSearchBudget), mostEntries,
                longest, milliseconds(start) / std::max(1L, baskets));
}

// One article far from 15 near-equal ones of differing tolerances (as POS
// ranges make them), the weight in the far article's gap.
Basket craftedBasket()
{
    Basket basket;
    for (int i = 0; i < 15; ++i)
    {
        basket.push_back({WeightToleranceType{100 + i % 2, 3 * (1 + i % 5)}, WeightToleranceType{101, 3 * (2 + i % 7)},
                          WeightToleranceType{102 - (i % 3 == 0 ? 1 : 0), 3 * (3 + i % 4)}});
    }
    basket.push_back({WeightToleranceType{3000, 6}, WeightToleranceType{6000, 6}});
    return basket;
}

void crafted(bool before)
{
    const Basket basket = craftedBasket();
    // Eleven or twelve small ones beside the far one: the bounds alone cannot
    // tell the many choices of tolerances apart (the search as before gave up).
    const int weight = 4280;
    const long rssBefore = statusKb("VmRSS:");
    resetPeak();
    const long peakBefore = statusKb("VmHWM:");
    const auto start = std::chrono::steady_clock::now();
    uint64_t steps = 0;
    std::size_t entries = 0;
    const Answer answer = before ? searchBefore(basket, weight) : searchNow(basket, weight, &steps, &entries);
    const double took = milliseconds(start);
    const long peak = statusKb("VmHWM:");
    const long rssAfter = statusKb("VmRSS:");
    std::printf("crafted basket, %s: %s in %.3f ms; resident %ld kB before, peak %ld kB (%+ld kB), %ld kB after "
                "(%+ld kB)",
                before ? "previous search" : "search", kAnswer[static_cast<int>(answer)], took, rssBefore, peak,
                peak - std::max(rssBefore, peakBefore), rssAfter, rssAfter - rssBefore);
    if (!before)
    {
        std::printf("; %llu steps, at most %zu table entries", static_cast<unsigned long long>(steps), entries);
    }
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    const boost::filesystem::path logDir =
        boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("matchbench-%%%%-%%%%");
    boost::filesystem::create_directories(logDir);
    Logger::setLogBaseDirPath(logDir.string());
    Logger::setReportLevel(Logger::INFO);

    // The crafted basket first, before the other cases have grown the heap,
    // after one small search has set up the logger.
    searchNow(kilogramBasket(1), kNoFit);
    crafted(false);
    for (const Case& c : cases())
    {
        benchmark::RegisterBenchmark(("BM_Previous_" + c.name).c_str(),
                                     [&c](benchmark::State& state) { run(state, c, true); })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_Search_" + c.name).c_str(),
                                     [&c](benchmark::State& state) { run(state, c, false); })
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
    {
        return 1;
    }
    zarn::sco::bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const Case& c : cases())
    {
        const std::string previous = "BM_Previous_" + c.name;
        const std::string search = "BM_Search_" + c.name;
        reporter.printRatio((c.name + ", one search").c_str(), {search.c_str(), "search"},
                            {previous.c_str(), "previous search"}, " searches/s", "speed-up");
    }
    benchmark::Shutdown();
    slowest();
    guard();
    crafted(true);

    Logger::flush();
    boost::system::error_code ignored;
    boost::filesystem::remove_all(logDir, ignored);
    return 0;
}
