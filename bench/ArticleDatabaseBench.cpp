// Barcode look-ups through the article database's control interface against a
// plain std::unordered_map find of the same keys, and the p99 look-up latency
// while a 100 000-line article file reloads in a loop against the idle p99,
// both in one run. Target: at most 3x each.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/filesystem.hpp>

#include "LibArticleDatabase/Source/ArticleDatabase.h"
#include "LibConfiguration/Test/FakeConfigurationInterface.h"
#include "LibLogger/Source/Logger.h"
#include "LibUtilities/Source/Barcode.h"
#include "bench/BenchSupport.h"

namespace {

using namespace zarn::sco;
using Clock = std::chrono::steady_clock;

// This is both the number of lines written to the article file and the range that look-up keys are
// drawn from.
const int ARTICLES = 100000;

std::string key(int i)
{
    // Each key is base plus i in decimal, and all of them have 13 digits; for example, key(5) is
    // "7310000000005". The 100 000 keys are distinct.
    return std::to_string(7310000000000LL + i);
}

struct Fixture
{
    Fixture()
        : dir(boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("adbbench-%%%%-%%%%"))
    {
        boost::filesystem::create_directories(dir);
        std::ofstream out((dir / "articles.txt").string());
        for (int i = 0; i < ARTICLES; ++i)
        {
            // Each line holds key, name, price text and attribute, separated by tabs. The same key
            // goes into keys and plain, so both benchmarks look up identical strings.
            out << key(i) << "\tArticle " << i << "\t1,25\tatt posid=P" << i << "\n";
            keys.push_back(key(i));
            plain.emplace(key(i), i);
        }
        out.close();
        // The modification time is put 10 s in the past before the module starts. Later touches
        // move it to at least 101 s back, so the first touch already changes it.
        boost::filesystem::last_write_time(dir / "articles.txt", std::time(nullptr) - 10);
        test::FakeConfigurationInterface rules;
        rules.set("BARCODE_VARIABLE_FIELD_DEFINITIONS", "NBR_OF_COUNTRY_CODES", "1");
        rules.set("BARCODE_VARIABLE_FIELD_DEFINITIONS", "1_COUNTRY_CODE", "BENCH");
        rules.set("BARCODE_VARIABLE_FIELD_DEFINITIONS", "1_WEIGHTING_FACTORS_SPEC_ORDER", "1");
        rules.set("BARCODE_VARIABLE_FIELD_DEFINITIONS", "1_NBR_OF_VARIANTS", "1");
        rules.set("BARCODE_VARIABLE_FIELD_DEFINITIONS", "1_VARIANT_1", "23IIIIIIWwwwC");
        // The barcode rules are installed before the module is initialised. They define a single
        // country code, which setCodeDefinition then selects.
        Barcode::init(&rules);
        Barcode::setCodeDefinition("BENCH");
        config.set("ARTICLE_DATABASE", "FILE_PATH", (dir / "articles.txt").string());
        config.set("ARTICLE_DATABASE", "PENDING_ARTICLES_FILE_PATH", (dir / "learned.txt").string());
        config.set("ARTICLE_DATABASE", "DETECT_FILE_CHANGED_TIMEOUT_SEC", "1");
        config.set("ARTICLE_DATABASE", "SECONDS_WAIT_READ_SINCE_LAST_WRITE", "0");
        module.setConfigurationInterface(&config);
        module.init();
        control = module.getArticleDatabaseControlInterface();
        // The loop waits, with no timeout, until the file's last key can be found, that is until
        // the first load is complete. Timing therefore never includes the initial load.
        while (!control->getArticleInfo(key(ARTICLES - 1)))
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // The module is stopped before its folder is removed, so no reload runs against deleted files.
    ~Fixture()
    {
        module.stop();
        boost::system::error_code ignored;
        boost::filesystem::remove_all(dir, ignored);
    }

    boost::filesystem::path dir;
    std::vector<std::string> keys;
    std::unordered_map<std::string, int> plain;
    test::FakeConfigurationInterface config;
    ArticleDatabase module;
    // The pointer is taken from module after init and is used only while the fixture lives.
    ArticleDatabaseControlInterface* control = nullptr;
};

// The fixture is global so the benchmark functions can reach it. main creates it after the logger
// is set up and before any benchmark runs.
Fixture* g_fixture = nullptr;

void BM_PlainMapFind(benchmark::State& state)
{
    // Both benchmarks use seed 1, so they look up the same key sequence; random() % ARTICLES gives
    // an index from 0 to 99 999.
    std::mt19937 random(1);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(g_fixture->plain.find(g_fixture->keys[random() % ARTICLES]));
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ControlInterfaceLookup(benchmark::State& state)
{
    std::mt19937 random(1);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(g_fixture->control->getArticleInfo(g_fixture->keys[random() % ARTICLES]));
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_PlainMapFind)->MinTime(1.0);
BENCHMARK(BM_ControlInterfaceLookup)->MinTime(1.0);

// Look-up latencies in microseconds for the given time.
std::vector<double> latencies(std::chrono::seconds duration)
{
    std::vector<double> samples;
    // Both latency runs use seed 2, so the idle run and the reloading run start from the same key
    // sequence.
    std::mt19937 random(2);
    const auto end = Clock::now() + duration;
    while (Clock::now() < end)
    {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(g_fixture->control->getArticleInfo(g_fixture->keys[random() % ARTICLES]));
        // Each sample covers one look-up plus a clock read, in microseconds.
        samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    return samples;
}

// The samples are taken by value, so sorting leaves the caller's vector alone. The index
// size*99/100 is always below size; for example, 200 samples give index 198, and a single sample
// gives index 0.
double p99(std::vector<double> samples)
{
    if (samples.empty())
    {
        return 0;
    }
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() * 99 / 100];
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
    {
        return 1;
    }
    const boost::filesystem::path logDir =
        boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("adbbench-log-%%%%-%%%%");
    boost::filesystem::create_directories(logDir);
    Logger::setLogBaseDirPath(logDir.string());
    Logger::setReportLevel(Logger::ERROR);
    g_fixture = new Fixture();

    bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The printed ratio is the plain-map rate divided by the control-interface rate.
    reporter.printRatio("Barcode look-up", {"BM_PlainMapFind", "plain map"},
                        {"BM_ControlInterfaceLookup", "control interface"}, " /s", "map/interface (target at most 3)");

    // The idle baseline is taken for 2 s before the toucher thread starts.
    const double idle = p99(latencies(std::chrono::seconds(2)));
    // A new modification time every 300 ms: the change check reloads every second.
    std::atomic<bool> done(false);
    std::atomic<int> stamp(100);
    std::thread toucher([&] {
        while (!done)
        {
            boost::filesystem::last_write_time(g_fixture->dir / "articles.txt", std::time(nullptr) - ++stamp);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
    });
    // The 5 s reloading measurement runs while the toucher changes the file's time every 300 ms.
    const double reloading = p99(latencies(std::chrono::seconds(5)));
    done = true;
    toucher.join();
    // p99 returns 0 for no samples, and this check keeps the ratio from dividing by zero.
    if (idle > 0)
    {
        std::printf("Look-up p99 during reloads %.2f us, idle %.2f us, reloading/idle = %.2f (target at most 3)\n",
                    reloading, idle, reloading / idle);
    }
    // The fixture is deleted before Shutdown and Logger::flush, and the log folder is removed only
    // after the flush.
    delete g_fixture;
    benchmark::Shutdown();
    Logger::flush();
    boost::system::error_code ignored;
    boost::filesystem::remove_all(logDir, ignored);
    return 0;
}
