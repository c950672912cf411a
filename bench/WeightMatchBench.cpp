// A level-6 stable weight that no combination of 16 waiting single-range
// articles fits, so every combination is tried (log level INFO), against a
// plain loop building the same range sums and fits in the same run. Prints
// the slowdown of the handler against the loop (target: at most 10).

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/filesystem.hpp>
#include <boost/shared_ptr.hpp>

#include "LibFlowLogic/Source/WeightSecurityLogic/SecurityLevelFull.h"
#include "LibFlowLogic/Source/WeightSecurityLogic/WeightDatabaseLogic.h"
#include "LibLogger/Source/Logger.h"
#include "LibWeightDatabase/Source/WeightDatabaseControlInterface.h"
#include "bench/BenchSupport.h"

namespace {

using namespace zarn::sco;

const int kArticles = 16;
const int kWeight = 500; // below every article: nothing fits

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

int average(int i)
{
    return 1000 * (i + 1);
}

void BM_FullLevelNoMatch(benchmark::State& state)
{
    Logger::setReportLevel(Logger::INFO);
    NoWeights database;
    boost::shared_ptr<WeightDatabaseLogic> logic(new WeightDatabaseLogic(&database, WeightDatabaseLogicCfg()));
    std::string type("ZK");
    SecurityLevelFull handler(type);
    handler.init(logic, nullptr);
    for (int i = 0; i < kArticles; ++i)
    {
        ValidArticleType article;
        article.barcode = "7310000" + std::to_string(100000 + i);
        WeightRangeMinMax range;
        range.min = average(i) - 10;
        range.max = average(i) + 10;
        article.weightRanges.push_back(range);
        handler.addArticle(article);
    }
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(handler.checkArticles(kWeight, true));
    }
    state.SetItemsProcessed(state.iterations());
}

// The same sums (averages added, tolerances combined as independent
// deviations with the factor 3) and the same fit test in a plain loop.
void BM_PlainCombinationLoop(benchmark::State& state)
{
    std::vector<int32_t> averages;
    std::vector<int32_t> tolerances;
    for (int i = 0; i < kArticles; ++i)
    {
        averages.push_back(average(i));
        tolerances.push_back(10);
    }
    const unsigned factor = 3;
    for (auto _ : state)
    {
        bool found = false;
        for (uint64_t c = 1; c < (uint64_t(1) << kArticles) && !found; ++c)
        {
            int64_t sum = 0;
            int32_t tolerance = 0;
            bool first = true;
            for (int i = 0; i < kArticles; ++i)
            {
                if ((c >> i) & 1u)
                {
                    sum += averages[i];
                    if (first)
                    {
                        tolerance = tolerances[i];
                        first = false;
                    }
                    else
                    {
                        const double a = tolerance / factor;
                        const double b = tolerances[i] / factor;
                        tolerance = static_cast<int32_t>(factor * std::sqrt(a * a + b * b) + 0.5);
                    }
                }
            }
            found = kWeight >= sum - tolerance && kWeight <= sum + tolerance;
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_FullLevelNoMatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainCombinationLoop)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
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
    reporter.printRatio("Level-6 match of 16 articles, no fit", {"BM_PlainCombinationLoop", "plain loop"},
                        {"BM_FullLevelNoMatch", "handler"}, " judgments/s", "slowdown");
    benchmark::Shutdown();

    Logger::flush();
    boost::system::error_code ignored;
    boost::filesystem::remove_all(logDir, ignored);
    return 0;
}
