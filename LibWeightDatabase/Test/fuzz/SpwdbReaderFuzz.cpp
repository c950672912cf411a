// libFuzzer entry point of the text weight database reader (clang,
// -DSCO_FUZZ=ON): any file seeds all its records or nothing.
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "LibConfiguration/Test/FakeConfigurationInterface.h"
#include "LibLogger/Source/Logger.h"
#include "LibUtilities/Test/ProcessTempFolder.h"
#include "LibWeightDatabase/Source/StatisticDatabase/Common/StatisticWeightDatabaseController.h"
#include "LibWeightDatabase/Source/StatisticDatabase/Common/WeightRangeCalculator.h"
#include "LibWeightDatabase/Test/fuzz/StatisticFuzzChecks.h"

namespace {

using namespace zarn::sco;

// Removed at the end of the run.
const std::string& folder()
{
    static const test::ProcessTempFolder made("/tmp/sco-spwdb-fuzz-XXXXXX");
    return made.path();
}

// Beside the store's connection: the number of ranges, after deleting them
// all when asked.
long long ranges(const std::string& path, bool clear)
{
    sqlite3* db = nullptr;
    long long count = -1;
    if (sqlite3_open(path.c_str(), &db) == SQLITE_OK)
    {
        sqlite3_busy_timeout(db, 5000);
        if (clear)
        {
            sqlite3_exec(db, "DELETE FROM weights_range;", nullptr, nullptr, nullptr);
        }
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM weights_range;", -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
        {
            count = sqlite3_column_int64(statement, 0);
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return count;
}

// One store for the whole run, as on a station.
struct Station
{
    Station() : store(folder())
    {
        fuzz::require(store.init(&configuration, &calculator, false));
        calculator.init(&store, &configuration);
    }
    zarn::sco::test::FakeConfigurationInterface configuration;
    zarn::sco::StatisticWeightDatabaseController store;
    zarn::sco::WeightRangeCalculator calculator;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (Logger::setReportLevel(Logger::FATAL), true);
    (void)quiet;
    static Station* station = new Station(); // lives until the process ends
    const std::string database = folder() + "/weights_statistic.db";
    const std::string text = folder() + "/spwdb.wdb";
    fuzz::require(ranges(database, true) == 0);
    {
        std::ofstream out(text, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const bool seeded = station->store.createInitialRangesFromTextDatabase(text);
    fuzz::require(seeded || ranges(database, false) == 0);
    return 0;
}
