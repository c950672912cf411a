// The SQL layer against the raw SQLite C API in the same run: prepared inserts
// of 100,000 rows in one transaction, and single-row look-ups by key among
// 100,000 rows. Prints rows per second of both and the layer's ratio.

#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/filesystem.hpp>

#include "LibLogger/Source/Logger.h"
#include "LibSql/Source/DBBaseHandler.h"
#include "LibSql/Source/ScopedQuery.h"
#include "bench/BenchSupport.h"

namespace {

using zarn::sco::DBBaseHandler;
using zarn::sco::DBBaseHandlerConfig;
using zarn::sco::Logger;
using zarn::sco::ScopedQuery;

// The same count sets the rows inserted per iteration, the rows the look-up database holds and the
// expected look-up sum.
const int kRows = 100000;
// The TEXT primary key gives SQLite a unique index on barcode, which the look-ups by key go
// through.
const char* const kCreate = "CREATE TABLE weights (barcode TEXT PRIMARY KEY, weight INTEGER)";
const char* const kInsert = "INSERT INTO weights (barcode, weight) VALUES (:barcode, :weight)";
const char* const kSelect = "SELECT weight FROM weights WHERE barcode = :barcode";

// Owns a temp directory holding the databases and the Logger output, and removes it at exit.
class BenchFolder
{
public:
    BenchFolder()
    {
        char pattern[] = "/tmp/sco-sql-bench-XXXXXX";
        // mkdtemp rewrites the X's in pattern in place. The resulting path is copied into m_root
        // before pattern goes out of scope.
        m_root = ::mkdtemp(pattern) != nullptr ? pattern : "/tmp";
        Logger::setLogBaseDirPath(m_root);
        Logger::setReportLevel(Logger::WARNING); // the station's default level
    }
    ~BenchFolder()
    {
        boost::system::error_code ignored;
        boost::filesystem::remove_all(m_root, ignored);
    }
    std::string db(const std::string& name) const { return m_root + "/" + name + ".db"; }

private:
    std::string m_root;
};

// Created on first use and destroyed at program exit, after all benchmarks.
BenchFolder& folder()
{
    static BenchFolder instance;
    return instance;
}

// Formats "4" followed by i padded to 12 digits. For example, barcode(7) is "4000000000007". The
// 13 characters plus the terminator fit in 16.
std::string barcode(int i)
{
    char text[16];
    std::snprintf(text, sizeof(text), "4%012d", i);
    return text;
}

// Built once, so string formatting stays out of every timed loop.
const std::vector<std::string>& barcodes()
{
    static const std::vector<std::string> all = [] {
        std::vector<std::string> codes;
        for (int i = 0; i < kRows; ++i)
        {
            codes.push_back(barcode(i));
        }
        return codes;
    }();
    return all;
}

// The look-up order: every key once, shuffled.
const std::vector<int>& lookupOrder()
{
    // The fixed seed 7 gives both look-up benchmarks, and every run, the same order.
    static const std::vector<int> order = [] {
        std::vector<int> indices(kRows);
        for (int i = 0; i < kRows; ++i)
        {
            indices[i] = i;
        }
        std::shuffle(indices.begin(), indices.end(), std::mt19937(7));
        return indices;
    }();
    return order;
}

// Deletes the database and its rollback journal. A missing file is not an error.
void removeDatabase(const std::string& path)
{
    boost::system::error_code ignored;
    boost::filesystem::remove(path, ignored);
    boost::filesystem::remove(path + "-journal", ignored);
}

// Both layer benchmarks open their handler with this config.
DBBaseHandlerConfig layerConfig(const std::string& path)
{
    DBBaseHandlerConfig config;
    config.m_databaseName = path;
    config.m_connectionType = 1;
    config.m_numberOfThreads = 0; // as the weight databases configure it
    return config;
}

// Row i gets weight i, which the look-up sum checks rely on. The first failure stops the loop and
// skips COMMIT. The statement is finalized either way. SQLITE_TRANSIENT makes SQLite copy each
// barcode.
bool rawInsertAll(sqlite3* db)
{
    sqlite3_stmt* insert = nullptr;
    bool ok = sqlite3_prepare_v2(db, kInsert, -1, &insert, nullptr) == SQLITE_OK &&
              sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    const std::vector<std::string>& codes = barcodes();
    for (int i = 0; ok && i < kRows; ++i)
    {
        sqlite3_reset(insert);
        sqlite3_clear_bindings(insert);
        ok = sqlite3_bind_text(insert, 1, codes[i].c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK &&
             sqlite3_bind_int(insert, 2, i) == SQLITE_OK && sqlite3_step(insert) == SQLITE_DONE;
    }
    sqlite3_finalize(insert);
    return ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Timing is paused around the delete, open, create and close. Only the prepare, the inserts and
// the commit are timed.
void BM_InsertRaw(benchmark::State& state)
{
    const std::string path = folder().db("insert_raw");
    for (auto _ : state)
    {
        state.PauseTiming();
        removeDatabase(path);
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        sqlite3_exec(db, kCreate, nullptr, nullptr, nullptr);
        state.ResumeTiming();
        if (!rawInsertAll(db))
        {
            state.SkipWithError("raw insert failed");
        }
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

// Same shape as BM_InsertRaw. The inner scope makes the handler and query destruct while timing is
// paused, so closing the database is not timed.
void BM_InsertLayer(benchmark::State& state)
{
    const std::string path = folder().db("insert_layer");
    const std::vector<std::string>& codes = barcodes();
    for (auto _ : state)
    {
        state.PauseTiming();
        removeDatabase(path);
        {
            DBBaseHandler handler(layerConfig(path));
            handler.executeQuery(kCreate);
            ScopedQuery insert(kInsert, true);
            state.ResumeTiming();
            bool ok = handler.prepareQuery(insert) && handler.executeQuery("BEGIN");
            for (int i = 0; ok && i < kRows; ++i)
            {
                // Binds by position: the barcode string first, then the integer weight.
                ok = insert.bindParameter(1, codes[i]) && insert.bindParameter(2, i) && handler.executeQuery(insert);
            }
            if (!ok || !handler.executeQuery("COMMIT"))
            {
                state.SkipWithError("layer insert failed");
            }
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

// One database of 100,000 rows shared by both look-up benchmarks.
const std::string& lookupDatabase()
{
    // Built once with rawInsertAll, so the table holds weights 0 to kRows-1, one per barcode.
    static const std::string path = [] {
        const std::string file = folder().db("lookup");
        removeDatabase(file);
        sqlite3* db = nullptr;
        sqlite3_open(file.c_str(), &db);
        sqlite3_exec(db, kCreate, nullptr, nullptr, nullptr);
        rawInsertAll(db);
        sqlite3_close(db);
        return file;
    }();
    return path;
}

// The statement is prepared once. Each iteration looks up all kRows keys in lookupOrder's order.
void BM_LookupRaw(benchmark::State& state)
{
    sqlite3* db = nullptr;
    sqlite3_open(lookupDatabase().c_str(), &db);
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, kSelect, -1, &select, nullptr);
    const std::vector<std::string>& codes = barcodes();
    long long sum = 0;
    for (auto _ : state)
    {
        for (int index : lookupOrder())
        {
            sqlite3_reset(select);
            sqlite3_clear_bindings(select);
            sqlite3_bind_text(select, 1, codes[index].c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(select) == SQLITE_ROW)
            {
                sum += sqlite3_column_int(select, 0);
            }
        }
    }
    // Keeps sum live so the look-up loop cannot be optimized away.
    benchmark::DoNotOptimize(sum);
    // Each pass adds every weight from 0 to 99999 once, which is 100000*99999/2 = 4,999,950,000.
    // The long long casts come before the multiply because that value exceeds int.
    if (sum != static_cast<long long>(state.iterations()) * (static_cast<long long>(kRows) * (kRows - 1) / 2))
    {
        state.SkipWithError("raw look-ups missed rows");
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * kRows);
}

// A weight is added only when the bind, the execute and the read of row 0, column 0 all succeed,
// so any miss fails the sum check.
void BM_LookupLayer(benchmark::State& state)
{
    DBBaseHandler handler(layerConfig(lookupDatabase()));
    ScopedQuery select(kSelect, true);
    handler.prepareQuery(select);
    const std::vector<std::string>& codes = barcodes();
    long long sum = 0;
    for (auto _ : state)
    {
        for (int index : lookupOrder())
        {
            int weight = 0;
            if (select.bindParameter(1, codes[index]) && handler.executeQuery(select) &&
                select.getValue(0, 0, weight))
            {
                sum += weight;
            }
        }
    }
    benchmark::DoNotOptimize(sum);
    if (sum != static_cast<long long>(state.iterations()) * (static_cast<long long>(kRows) * (kRows - 1) / 2))
    {
        state.SkipWithError("layer look-ups missed rows");
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

// MinTime(1.0) has the library repeat iterations until at least one second of real time has
// passed.
BENCHMARK(BM_InsertRaw)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_InsertLayer)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_LookupRaw)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_LookupLayer)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Unknown arguments end the run with status 1 before any benchmark starts.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
    {
        return 1;
    }
    // The reporter keeps each benchmark's rate so both ratios can be printed after all runs.
    zarn::sco::bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("Prepared inserts, one transaction", {"BM_InsertLayer", "layer"},
                        {"BM_InsertRaw", "raw SQLite"}, " rows/s", "layer/raw");
    reporter.printRatio("Look-ups by key", {"BM_LookupLayer", "layer"}, {"BM_LookupRaw", "raw SQLite"}, " rows/s",
                        "layer/raw");
    benchmark::Shutdown();
    return 0;
}
