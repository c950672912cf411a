// The statistic weight database (server role) through the module's control
// interface against the same statements on the raw SQLite C API in the same
// run, on files with the store's own schema: look-ups of distinct barcodes
// (so the wrapper's cache never answers) and learning a sample of a new
// barcode, timed until the range calculator has folded it into a range (the
// baseline runs the insert, the range read, the sample read and the range
// write). Prints the ratios.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/filesystem.hpp>

#include "LibConfiguration/Test/FakeConfigurationInterface.h"
#include "LibLogger/Source/Logger.h"
#include "LibWeightDatabase/Source/StatisticDatabase/Common/StatisticWeightDatabase.h"
#include "LibWeightDatabase/Source/StatisticDatabase/Common/StatisticWeightDatabaseController.h"
#include "LibWeightDatabase/Source/WeightDatabase.h"
#include "bench/BenchFolder.h"
#include "bench/BenchSocket.h"
#include "bench/BenchSupport.h"

namespace {

using zarn::sco::Logger;
using zarn::sco::StatisticWeightDatabase;
using zarn::sco::StatisticWeightDatabaseController;
using zarn::sco::WeightDatabase;
using zarn::sco::bench::freePort;

// kLookupRows rows are filled and all of them are looked up on every pass. kLearnRows new barcodes
// are learned per iteration.
const int kLookupRows = 20000;
const int kLearnRows = 200;

// One temp folder with "module" and "raw" subfolders, filled identically by main.
zarn::sco::bench::BenchFolder& folder()
{
    // at the station's default level
    static zarn::sco::bench::BenchFolder instance("sco-swdb-bench", {"module", "raw"}, Logger::WARNING);
    return instance;
}

// Look-ups use prefix "4" and learning uses prefix "7".
std::string barcode(const char* prefix, int i)
{
    return zarn::sco::bench::numberedBarcode(prefix, i);
}

// The statements as the store prepares them.
struct Statements
{
    std::string insertSample;
    std::string selectRanges;
    std::string selectRangesByTime;
    std::string selectSamples;
    std::string replaceRange;
};

Statements& statements()
{
    static Statements texts;
    return texts;
}

// A store's schema in the folder, with kLookupRows barcodes of one range each.
void fill(const std::string& dataFolder)
{
    {
        zarn::sco::test::FakeConfigurationInterface config;
        StatisticWeightDatabaseController store(dataFolder);
        store.init(&config, nullptr, false);
        statements().insertSample = store.getQueryText(zarn::sco::INSERT_WEIGHT_SAMPLE);
        statements().selectRanges = store.getQueryText(zarn::sco::SELECT_WEIGHT_RANGES_BY_COUNT);
        statements().selectRangesByTime = store.getQueryText(zarn::sco::SELECT_WEIGHT_RANGES_BY_TIMESTAMP);
        statements().selectSamples = store.getQueryText(zarn::sco::SELECT_WEIGHT_SAMPLES);
        statements().replaceRange = store.getQueryText(zarn::sco::REPLACE_WEIGHT_RANGE);
    }
    sqlite3* db = nullptr;
    // The store's file, created by init in this folder.
    sqlite3_open((dataFolder + "/weights_statistic.db").c_str(), &db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* write = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO weights_range (barcode, weight, deviation, count, timestamp) VALUES (?, ?, ?, ?, "
                       "'20260101_000000');",
                       -1, &write, nullptr);
    for (int i = 0; i < kLookupRows; ++i)
    {
        const std::string code = barcode("4", i);
        sqlite3_reset(write);
        sqlite3_bind_text(write, 1, code.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(write, 2, 100 + i % 900);
        sqlite3_bind_double(write, 3, 2.5);
        sqlite3_bind_int(write, 4, 10);
        sqlite3_step(write);
    }
    sqlite3_finalize(write);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// The module over its own data folder, statistic and master, as a station runs it.
struct Module
{
    // The data folder and configuration must be set before init. init's result goes to ok, and
    // start runs whatever it returned.
    Module()
    {
        config.set("STORAGE", "DATABASE_IMPLEMENTATION", "1");
        config.set("STORAGE", "DATABASE_MODE", "0");
        config.set("STORAGE", "DATABASE_PORT", std::to_string(freePort()));
        module.reset(new WeightDatabase(false));
        module->setDataFolder(folder().path("module"));
        module->setConfigurationInterface(&config);
        ok = module->init("ZK");
        module->start();
    }
    ~Module() { module->stop(); }

    // The cast assumes the module's implementation is a StatisticWeightDatabase.
    StatisticWeightDatabaseController& store()
    {
        return *static_cast<StatisticWeightDatabase*>(module->implementation())->front().store();
    }

    zarn::sco::test::FakeConfigurationInterface config;
    std::unique_ptr<WeightDatabase> module;
    bool ok = false;
};

// Opens the raw copy and reads all five columns as the store would.
void BM_LookupRaw(benchmark::State& state)
{
    sqlite3* db = nullptr;
    sqlite3_open(folder().path("raw/weights_statistic.db").c_str(), &db);
    sqlite3_stmt* select = nullptr;
    // The statement a look-up runs, every column of it read.
    sqlite3_prepare_v2(db, statements().selectRangesByTime.c_str(), -1, &select, nullptr);
    long long found = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < kLookupRows; ++i)
        {
            const std::string code = barcode("4", i);
            sqlite3_reset(select);
            sqlite3_clear_bindings(select);
            sqlite3_bind_text(select, 1, code.c_str(), -1, SQLITE_STATIC);
            std::vector<WeightDeviationType> weights;
            while (sqlite3_step(select) == SQLITE_ROW)
            {
                WeightDeviationType entry;
                const int id = sqlite3_column_int(select, 0);
                // Adding 0.5 before truncating rounds the weight to the nearest integer. Adding
                // 0.999 rounds the deviation up, so 2.5 becomes 3.
                entry.weight = static_cast<int>(sqlite3_column_double(select, 1) + 0.5);
                entry.deviation = static_cast<int>(sqlite3_column_double(select, 2) + 0.999);
                const int count = sqlite3_column_int(select, 3);
                const std::string timestamp(reinterpret_cast<const char*>(sqlite3_column_text(select, 4)));
                // A range counts only with a positive id, a positive count and a non-empty
                // timestamp.
                if (id > 0 && count > 0 && !timestamp.empty())
                {
                    weights.push_back(entry);
                }
            }
            found += static_cast<long long>(weights.size());
        }
    }
    // Every filled barcode has exactly one range, so found must equal iterations × kLookupRows.
    if (found != static_cast<long long>(state.iterations()) * kLookupRows)
    {
        state.SkipWithError("raw look-ups missed rows");
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * kLookupRows);
}

// The module starts before the timed loop and stops after it, so neither is timed. weights is
// reused across calls.
void BM_LookupModule(benchmark::State& state)
{
    Module station;
    if (!station.ok)
    {
        state.SkipWithError("module init failed");
        return;
    }
    zarn::sco::WeightDatabaseControlInterface& control = *station.module->getWeightDatabaseControlInterface();
    long long found = 0;
    std::vector<WeightDeviationType> weights;
    for (auto _ : state)
    {
        for (int i = 0; i < kLookupRows; ++i)
        {
            control.get(barcode("4", i), weights);
            found += static_cast<long long>(weights.size());
        }
    }
    if (found != static_cast<long long>(state.iterations()) * kLookupRows)
    {
        state.SkipWithError("module look-ups missed rows");
    }
    state.SetItemsProcessed(state.iterations() * kLookupRows);
}

// Each sample runs four statements: insert it, count the existing ranges, read the samples back,
// and write a range whose count is the range count plus one. next keeps rising across iterations,
// so every sample is a new barcode.
void BM_LearnRaw(benchmark::State& state)
{
    sqlite3* db = nullptr;
    sqlite3_open(folder().path("raw/weights_statistic.db").c_str(), &db);
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* select = nullptr;
    sqlite3_stmt* samples = nullptr;
    sqlite3_stmt* replace = nullptr;
    sqlite3_prepare_v2(db, statements().insertSample.c_str(), -1, &insert, nullptr);
    sqlite3_prepare_v2(db, statements().selectSamples.c_str(), -1, &samples, nullptr);
    sqlite3_prepare_v2(db, statements().selectRanges.c_str(), -1, &select, nullptr);
    sqlite3_prepare_v2(db, statements().replaceRange.c_str(), -1, &replace, nullptr);
    int next = 0;
    // A failed prepare leaves its handle null, so no write loop runs.
    bool ok = insert != nullptr && select != nullptr && samples != nullptr && replace != nullptr;
    for (auto _ : state)
    {
        for (int i = 0; ok && i < kLearnRows; ++i)
        {
            const std::string code = barcode("7", next++);
            sqlite3_reset(insert);
            sqlite3_bind_text(insert, 1, code.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_int(insert, 2, 500);
            sqlite3_bind_text(insert, 3, "20261212_120000", -1, SQLITE_STATIC);
            ok = sqlite3_step(insert) == SQLITE_DONE;
            sqlite3_reset(select);
            sqlite3_bind_text(select, 1, code.c_str(), -1, SQLITE_STATIC);
            int rows = 0;
            while (sqlite3_step(select) == SQLITE_ROW)
            {
                ++rows;
            }
            sqlite3_reset(samples);
            sqlite3_bind_text(samples, 1, code.c_str(), -1, SQLITE_STATIC);
            int stored = 0;
            while (sqlite3_step(samples) == SQLITE_ROW)
            {
                ++stored;
            }
            // The sample read has to find the row that was just inserted.
            ok = ok && stored > 0;
            sqlite3_reset(replace);
            sqlite3_bind_int(replace, 1, 0);
            sqlite3_bind_text(replace, 2, code.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_double(replace, 3, 500.0);
            sqlite3_bind_double(replace, 4, 100.0);
            sqlite3_bind_int(replace, 5, rows + 1);
            sqlite3_bind_text(replace, 6, "20261212_120000", -1, SQLITE_STATIC);
            ok = ok && sqlite3_step(replace) == SQLITE_DONE;
        }
    }
    if (!ok)
    {
        state.SkipWithError("raw writes failed");
    }
    sqlite3_finalize(insert);
    sqlite3_finalize(select);
    sqlite3_finalize(samples);
    sqlite3_finalize(replace);
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * kLearnRows);
}

// Samples go in through the control interface. Each round then waits until the store holds a range
// for the last barcode.
void BM_LearnModule(benchmark::State& state)
{
    Module station;
    if (!station.ok)
    {
        state.SkipWithError("module init failed");
        return;
    }
    zarn::sco::WeightDatabaseControlInterface& control = *station.module->getWeightDatabaseControlInterface();
    int next = 0;
    bool folded = true;
    for (auto _ : state)
    {
        for (int i = 0; i < kLearnRows; ++i)
        {
            control.update(barcode("7", next++), 500);
        }
        // The calculator works in order: the last sample's range ends the round.
        const std::string last = barcode("7", next - 1);
        std::vector<WeightDeviationType> weights;
        // Polls at most 1,000,000 times, yielding between tries. A round that never sees the range
        // makes folded false.
        for (int spin = 0; weights.empty() && spin < 1000000; ++spin)
        {
            // Reads the front's store directly, not through the control interface.
            station.store().get(last, weights);
            if (weights.empty())
            {
                std::this_thread::yield();
            }
        }
        folded = folded && !weights.empty();
    }
    if (!folded)
    {
        state.SkipWithError("the calculator did not fold the samples in");
    }
    state.SetItemsProcessed(state.iterations() * kLearnRows);
}

// Benchmarks run in registration order, so both look-up benchmarks run before learning adds rows
// to the files.
BENCHMARK(BM_LookupRaw)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_LookupModule)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_LearnRaw)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_LearnModule)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
    {
        return 1;
    }
    // Both folders must be filled before any benchmark runs. The raw benchmarks also need
    // statements(), which only fill() sets.
    fill(folder().path("raw"));
    fill(folder().path("module"));
    zarn::sco::bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("Statistic look-ups, distinct barcodes", {"BM_LookupModule", "front"},
                        {"BM_LookupRaw", "raw SQLite"}, " look-ups/s", "front/raw");
    reporter.printRatio("Statistic learning, folded into a range", {"BM_LearnModule", "front"},
                        {"BM_LearnRaw", "raw SQLite"}, " samples/s", "front/raw");
    benchmark::Shutdown();
    return 0;
}
