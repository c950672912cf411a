// The heuristic weight database through the module's control interface
// against the same statements on the raw SQLite C API in the same run, on
// files with SQLite's default journal and sync settings: look-ups of distinct
// barcodes (so the wrapper's cache never answers) and learning (a read and an
// INSERT OR REPLACE per weight, each its own transaction). Prints the ratios.

#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/filesystem.hpp>

#include "LibConfiguration/Test/FakeConfigurationInterface.h"
#include "LibLogger/Source/Logger.h"
#include "LibWeightDatabase/Source/WeightDatabase.h"
#include "bench/BenchFolder.h"
#include "bench/BenchSupport.h"

namespace {

using zarn::sco::Logger;
using zarn::sco::WeightDatabase;

// Every look-up iteration reads all kLookupRows filled barcodes; every learn iteration writes
// kLearnRows new ones.
const int kLookupRows = 20000;
const int kLearnRows = 50;
// IF NOT EXISTS lets fill run against a file that already has the table.
const char* const kCreate = "CREATE TABLE IF NOT EXISTS weights ( barcode TEXT PRIMARY KEY NOT NULL, weight REAL NOT "
                            "NULL, deviation REAL NOT NULL, number INTEGER NOT NULL );";
// The named parameters are bound by position, 1 to 4, in the order they appear.
const char* const kSelect = "SELECT weight,deviation,number FROM weights WHERE barcode=:barcode";
const char* const kWrite =
    "INSERT OR REPLACE INTO weights (barcode,weight,deviation,number) VALUES (:barcode,:weight,:deviation,:number)";

// Created on the first call, from main before any benchmark, and kept until exit; it holds the
// "module" and "raw" subfolders.
zarn::sco::bench::BenchFolder& folder()
{
    // at the station's default level
    static zarn::sco::bench::BenchFolder instance("sco-wdb-bench", {"module", "raw"}, Logger::WARNING);
    return instance;
}

// Prefix "4" gives the filled look-up barcodes and "7" the learnt ones, so learning starts on
// codes that the fill never wrote.
std::string barcode(const char* prefix, int i)
{
    return zarn::sco::bench::numberedBarcode(prefix, i);
}

// kLookupRows learnt barcodes in a weights file, written in one transaction.
void fill(const std::string& file)
{
    // One transaction for all inserts, so the file is committed once; the weight cycles from 100
    // to 999, for example i = 1234 gives 100 + 334 = 434, with deviation 2.5 and number 10 for
    // every row.
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db, kCreate, nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* write = nullptr;
    sqlite3_prepare_v2(db, kWrite, -1, &write, nullptr);
    for (int i = 0; i < kLookupRows; ++i)
    {
        const std::string code = barcode("4", i);
        sqlite3_reset(write);
        // SQLITE_TRANSIENT makes SQLite copy the text, since code is destroyed at the end of each
        // loop pass.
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

// The module over its own data folder, as the application runs it.
struct Module
{
    Module()
    {
        // main has already filled module/weights.db; ok keeps the init result, which each
        // benchmark checks before using the module.
        config.set("STORAGE", "DATABASE_PORT", "1");
        module.reset(new WeightDatabase(false));
        module->setDataFolder(folder().path("module"));
        module->setConfigurationInterface(&config);
        ok = module->init("ZK");
        module->start();
    }
    ~Module() { module->stop(); }

    zarn::sco::test::FakeConfigurationInterface config;
    std::unique_ptr<WeightDatabase> module;
    bool ok = false;
};

void BM_LookupRaw(benchmark::State& state)
{
    sqlite3* db = nullptr;
    sqlite3_open(folder().path("raw/weights.db").c_str(), &db);
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, kSelect, -1, &select, nullptr);
    // Every filled row has a weight of at least 100 and number 10, so each look-up adds one, and
    // the total must equal iterations times kLookupRows.
    long long found = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < kLookupRows; ++i)
        {
            const std::string code = barcode("4", i);
            sqlite3_reset(select);
            sqlite3_clear_bindings(select);
            // SQLITE_STATIC is enough here because code outlives both the step and the reset after
            // it.
            sqlite3_bind_text(select, 1, code.c_str(), -1, SQLITE_STATIC);
            if (sqlite3_step(select) == SQLITE_ROW)
            {
                found += sqlite3_column_double(select, 0) > 0 && sqlite3_column_int(select, 2) > 0;
            }
            // Resetting right after the step ends the read, so the statement is not left active
            // between look-ups.
            sqlite3_reset(select);
        }
    }
    if (found != static_cast<long long>(state.iterations()) * kLookupRows)
    {
        state.SkipWithError("raw look-ups missed rows");
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    // Items per second is the rate the RateReporter compares between module and raw runs.
    state.SetItemsProcessed(state.iterations() * kLookupRows);
}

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
            // The check below expects the sizes to add up to exactly one per look-up.
            found += weights.size();
        }
    }
    if (found != static_cast<long long>(state.iterations()) * kLookupRows)
    {
        state.SkipWithError("module look-ups missed rows");
    }
    state.SetItemsProcessed(state.iterations() * kLookupRows);
}

void BM_LearnRaw(benchmark::State& state)
{
    sqlite3* db = nullptr;
    sqlite3_open(folder().path("raw/weights.db").c_str(), &db);
    sqlite3_stmt* select = nullptr;
    sqlite3_stmt* write = nullptr;
    sqlite3_prepare_v2(db, kSelect, -1, &select, nullptr);
    sqlite3_prepare_v2(db, kWrite, -1, &write, nullptr);
    // next restarts at 0 each time the library calls this function, so a later call finds the rows
    // it wrote earlier and stores number 2 instead of 1.
    int next = 0;
    bool ok = true;
    for (auto _ : state)
    {
        for (int i = 0; i < kLearnRows; ++i)
        {
            const std::string code = barcode("7", next++);
            sqlite3_reset(select);
            sqlite3_clear_bindings(select);
            sqlite3_bind_text(select, 1, code.c_str(), -1, SQLITE_STATIC);
            const int read = sqlite3_step(select);
            sqlite3_reset(select);
            sqlite3_reset(write);
            sqlite3_clear_bindings(write);
            sqlite3_bind_text(write, 1, code.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_double(write, 2, 500);
            sqlite3_bind_double(write, 3, 0);
            sqlite3_bind_int(write, 4, read == SQLITE_ROW ? 2 : 1);
            // ok becomes false at the first write that does not finish with SQLITE_DONE and stays
            // false.
            ok = ok && sqlite3_step(write) == SQLITE_DONE;
        }
    }
    if (!ok)
    {
        state.SkipWithError("raw writes failed");
    }
    sqlite3_finalize(select);
    sqlite3_finalize(write);
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * kLearnRows);
}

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
    for (auto _ : state)
    {
        for (int i = 0; i < kLearnRows; ++i)
        {
            // Same barcodes and weight as the raw learn, written into the module's own file.
            control.update(barcode("7", next++), 500);
        }
    }
    state.SetItemsProcessed(state.iterations() * kLearnRows);
}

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
    // Both files get identical rows before any benchmark; this first call to folder() also creates
    // the folders.
    fill(folder().path("raw/weights.db"));
    fill(folder().path("module/weights.db"));
    // The reporter keeps each benchmark's items per second by name, which printRatio then
    // compares.
    zarn::sco::bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("Weight look-ups, distinct barcodes", {"BM_LookupModule", "module"},
                        {"BM_LookupRaw", "raw SQLite"}, " look-ups/s", "module/raw");
    reporter.printRatio("Learning a weight", {"BM_LearnModule", "module"}, {"BM_LearnRaw", "raw SQLite"},
                        " weights/s", "module/raw");
    benchmark::Shutdown();
    return 0;
}
