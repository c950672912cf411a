// The combination search of the weight matching with 16 waiting articles of
// 1, 2 and 3 weight ranges each (log level INFO), for a weight that no
// combination fits (below every article) and for a late fit (all 16 together,
// the last combination in counter order): one search through the handler, and
// one level-6 judgement (checkArticles), against the search as it was before
// it used bounds (every combination, each range sum built afresh; kept below
// as the baseline) in the same run. Prints the speed-up of each against the
// baseline (target: every case within 5 ms).

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/filesystem.hpp>
#include <boost/shared_ptr.hpp>

#include "LibFlowLogic/Source/WeightSecurityLogic/SecurityLevelFull.h"
#include "LibFlowLogic/Source/WeightSecurityLogic/WeightDatabaseLogic.h"
#include "LibLogger/Source/LogText.h"
#include "LibLogger/Source/Logger.h"
#include "LibWeightDatabase/Source/WeightDatabaseControlInterface.h"
#include "bench/BenchSupport.h"

namespace {

using namespace zarn::sco;

typedef SecurityLevelHandlerBase::ArticleInfo ArticleInfo;

const int kArticles = 16;
const int kNoFit = 500;      // below every article
const int kLateFit = 136000; // all 16 at their first range; no smaller combination holds it

class NoWeights : public WeightDatabaseControlInterface
{
public:
    bool get(const std::string&, std::vector<WeightDeviationType>& weights) override
    {
        weights.clear();
        return false;
    }
    void update(const std::string&, int) override {}
    void updateOutOfRange(const std::string&, int) override {}
    void updateBulk(std::vector<std::pair<std::string, int>>) override {}
    void updatePOSWeightRanges(const std::string&, const std::vector<WeightRangeMinMax>&) override {}
    bool remove(const std::string&) override { return false; }
    bool setAddress(const std::string&) override { return true; }
    bool statusIsOK() override { return true; }
    void closeSession() override {}
};

// Article i weighs about 1000 (i + 1) g; its further learnt weights lie 150 g above and below.
std::vector<WeightRangeMinMax> posRanges(int i, int ranges)
{
    const int offsets[] = {0, 150, -150};
    std::vector<WeightRangeMinMax> result;
    for (int r = 0; r < ranges; ++r)
    {
        WeightRangeMinMax range;
        range.min = 1000 * (i + 1) + offsets[r] - 10;
        range.max = 1000 * (i + 1) + offsets[r] + 10;
        result.push_back(range);
    }
    return result;
}

// A level-6 handler with the 16 articles waiting.
struct Station
{
    explicit Station(int ranges) : logic(new WeightDatabaseLogic(&database, WeightDatabaseLogicCfg())), handler(type)
    {
        handler.init(logic, nullptr);
        for (int i = 0; i < kArticles; ++i)
        {
            ValidArticleType article;
            article.barcode = "7310000" + std::to_string(100000 + i);
            article.weightRanges = posRanges(i, ranges);
            handler.addArticle(article);
        }
        const std::list<ArticleInfo> waiting = handler.getUnhandledArticles();
        articles.assign(waiting.begin(), waiting.end());
    }

    NoWeights database;
    boost::shared_ptr<WeightDatabaseLogic> logic;
    std::string type{"ZK"};
    SecurityLevelFull handler;
    std::vector<ArticleInfo> articles;
};

// The baseline: the combination search before it used bounds, as it was.
enum class Baseline
{
    Fit,
    NothingFits,
    Refused
};

Baseline baselineSearch(WeightDatabaseLogic& logic, int weight, const std::vector<const ArticleInfo*>& articles,
                        std::vector<std::size_t>& members, std::vector<WeightToleranceType>& fitting)
{
    const char* const component = "Articles";
    members.clear();
    if (articles.size() > SecurityLevelHandlerBase::kMaxRangedCandidates)
    {
        return Baseline::Refused;
    }
    const uint64_t combinations = uint64_t(1) << articles.size();
    bool tooManyRanges = false;
    const bool trace = Logger::getReportLevel() <= Logger::TRACE;
    std::vector<WeightToleranceType> sum;
    for (uint64_t c = 1; c < combinations; ++c)
    {
        sum.clear();
        members.clear();
        bool bounded = true;
        for (std::size_t i = 0; i < articles.size(); ++i)
        {
            if ((c >> i) & 1u)
            {
                members.push_back(i);
                bounded = bounded && logic.getWeightRangeSum(articles[i]->weightRanges, sum);
            }
        }
        const auto combinationText = [&]() {
            std::string text;
            for (std::size_t i : members)
            {
                text += (text.empty() ? "" : ", ") + zarn::sco::peerLogText(articles[i]->barcode);
            }
            return text;
        };
        if (!bounded)
        {
            if (!tooManyRanges)
            {
                SCO_LOG(component, WARNING) << "Weight range sum of " << combinationText() << " passes "
                                            << WeightDatabaseLogic::kMaxRangeSums << " ranges, combination skipped";
                tooManyRanges = true;
            }
            continue;
        }
        WeightToleranceType fit;
        const bool fits = WeightDatabaseLogic::firstFitting(weight, sum, fit, false);
        if (trace)
        {
            SCO_LOG(component, TRACE) << "article combination: " << combinationText() << ", weight to fit: " << weight
                                      << ", valid weight ranges: " << WeightDatabaseLogic::rangesText(sum);
        }
        if (!fits)
        {
            continue;
        }
        SCO_LOG(component, TRACE) << "Weight match for articles: " << combinationText() << ", weight: " << weight
                                  << " fits in weightRange(" << fit.average << ", " << fit.tolerance << ")";
        int deviation = 0;
        logic.getFittingWeightRanges(weight, sum, fitting, deviation, false);
        return Baseline::Fit;
    }
    members.clear();
    return tooManyRanges ? Baseline::Refused : Baseline::NothingFits;
}

const char* const kBaselineAnswer[] = {"fit", "no fit", "refused"};

void runBaseline(benchmark::State& state, int ranges, int weight)
{
    Logger::setReportLevel(Logger::INFO);
    Station station(ranges);
    std::vector<const ArticleInfo*> articles;
    for (const ArticleInfo& article : station.articles)
    {
        articles.push_back(&article);
    }
    Baseline answer = Baseline::NothingFits;
    std::size_t size = 0;
    for (auto _ : state)
    {
        std::vector<std::size_t> members;
        std::vector<WeightToleranceType> fitting;
        answer = baselineSearch(*station.logic, weight, articles, members, fitting);
        size = members.size();
        benchmark::DoNotOptimize(fitting.data());
    }
    state.SetLabel(std::string(kBaselineAnswer[static_cast<int>(answer)]) + ", " + std::to_string(size) +
                   " articles");
    state.SetItemsProcessed(state.iterations());
}

void runSearch(benchmark::State& state, int ranges, int weight)
{
    Logger::setReportLevel(Logger::INFO);
    Station station(ranges);
    std::size_t size = 0;
    for (auto _ : state)
    {
        std::vector<ArticleInfo> matched;
        std::vector<WeightToleranceType> fitting;
        station.handler.getArticlesMatchingWeight(weight, station.articles, nullptr, matched, fitting, false);
        size = matched.size();
        benchmark::DoNotOptimize(fitting.data());
    }
    state.SetLabel(size == 0 ? "no fit" : "fit, " + std::to_string(size) + " articles");
    state.SetItemsProcessed(state.iterations());
}

void runJudgement(benchmark::State& state, int ranges, int weight)
{
    Logger::setReportLevel(Logger::INFO);
    Station station(ranges);
    bool fits = false;
    for (auto _ : state)
    {
        fits = station.handler.checkArticles(weight, true);
        benchmark::DoNotOptimize(fits);
    }
    state.SetLabel(fits ? "fit" : "no fit");
    state.SetItemsProcessed(state.iterations());
}

struct Case
{
    int ranges;
    int weight;
    std::string name;
};

std::vector<Case> cases()
{
    std::vector<Case> all;
    for (int ranges = 1; ranges <= 3; ++ranges)
    {
        all.push_back({ranges, kNoFit, std::to_string(ranges) + "Ranges_NoFit"});
        all.push_back({ranges, kLateFit, std::to_string(ranges) + "Ranges_LateFit"});
    }
    return all;
}

} // namespace

int main(int argc, char** argv)
{
    for (const Case& c : cases())
    {
        const int ranges = c.ranges;
        const int weight = c.weight;
        benchmark::RegisterBenchmark(("BM_Baseline_" + c.name).c_str(),
                                     [=](benchmark::State& state) { runBaseline(state, ranges, weight); })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_Search_" + c.name).c_str(),
                                     [=](benchmark::State& state) { runSearch(state, ranges, weight); })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_Judgement_" + c.name).c_str(),
                                     [=](benchmark::State& state) { runJudgement(state, ranges, weight); })
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
    {
        return 1;
    }
    const boost::filesystem::path logDir =
        boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("matchbench-%%%%-%%%%");
    boost::filesystem::create_directories(logDir);
    Logger::setLogBaseDirPath(logDir.string());

    zarn::sco::bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const Case& c : cases())
    {
        const std::string baseline = "BM_Baseline_" + c.name;
        const std::string search = "BM_Search_" + c.name;
        const std::string judgement = "BM_Judgement_" + c.name;
        const std::string what = "16 articles, " + c.name;
        reporter.printRatio((what + ", one search").c_str(), {search.c_str(), "search"},
                            {baseline.c_str(), "baseline"}, " searches/s", "speed-up");
        reporter.printRatio((what + ", one level-6 judgement").c_str(), {judgement.c_str(), "judgement"},
                            {baseline.c_str(), "baseline search"}, " per s", "speed-up");
    }
    benchmark::Shutdown();

    Logger::flush();
    boost::system::error_code ignored;
    boost::filesystem::remove_all(logDir, ignored);
    return 0;
}
