// Seeding of a new statistic store from the station's heuristic database.
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>

#include <boost/make_shared.hpp>

#include "LibLogger/Source/LogText.h"
#include "LibLogger/Source/Logger.h"
#include "LibSql/Source/DBBaseHandler.h"
#include "LibSql/Source/ScopedQuery.h"
#include "LibUtilities/Source/Time.h"
#include "LibWeightDatabase/Source/StatisticDatabase/Common/StatisticWeightDatabaseController.h"
#include "LibWeightDatabase/Source/StatisticDatabase/Common/WeightRangeCalculator.h"

namespace zarn {
namespace sco {

namespace {

// Same tag as the maintenance file, so seeding lines log under the class name.
const char* const kComponent = "StatisticWeightDatabaseController";

// Accepts a word only if strtof consumes all of it and the result is finite and not flagged
// ERANGE. So "1.5g", "inf" and "nan" fail, as does an overflowing exponent. out is left unchanged
// on any failure.
bool parseFloat(const std::string& word, float& out)
{
    if (word.empty())
    {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    const float value = std::strtof(word.c_str(), &end);
    if (end != word.c_str() + word.size() || errno == ERANGE || !std::isfinite(value))
    {
        return false;
    }
    out = value;
    return true;
}

// Weights and deviations are grams of an int32 sample.
bool inGramRange(float value)
{
    // The bounds are 2^31, which float holds exactly. The strict comparisons keep a value strictly
    // inside the int32 range, so it cannot wrap when treated as grams of a sample.
    return std::isfinite(value) && value > -2147483648.0F && value < 2147483648.0F;
}

// Base 10 only, and the whole word must be consumed. The INT_MIN/INT_MAX check matters where long
// is wider than int. For example, "3000000000" fails there on that check, and fails via ERANGE
// where long is 32 bits.
bool parseInt(const std::string& word, int& out)
{
    if (word.empty())
    {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(word.c_str(), &end, 10);
    if (end != word.c_str() + word.size() || errno == ERANGE || value < INT_MIN || value > INT_MAX)
    {
        return false;
    }
    out = static_cast<int>(value);
    return true;
}

} // namespace

// Seeding happens only when both tables are empty. The counts come from statements built here
// rather than the prepared ones. If weights.db exists it is preferred over spwdb.wdb. The chosen
// import runs while this lock is still held, which the recursive mutex allows.
bool StatisticWeightDatabaseController::createInitialRangesFromHeuristicDatabase()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    int rangeCount = 0;
    int statisticCount = 0;
    bool counted = false;
    if (m_handler && m_handler->connectedToDatabase())
    {
        ScopedQuery ranges("SELECT count(*) FROM weights_range;", false);
        ScopedQuery samples("SELECT count(*) FROM weights_statistic;", false);
        counted = m_handler->executeQuery(ranges) && readCount(ranges, rangeCount) &&
                  m_handler->executeQuery(samples) && readCount(samples, statisticCount);
    }
    if (!counted)
    {
        SCO_LOG(kComponent, ERROR) << "Failed to select count from weights_range and weights_statistic";
        return false;
    }
    SCO_LOG(kComponent, DEBUG) << "rangeCount: " << rangeCount << ", statisticCount: " << statisticCount;
    // Any range or sample means the store has already been seeded or has learnt, so it is left as
    // it is and reported as success.
    if (rangeCount != 0 || statisticCount != 0)
    {
        return true;
    }
    SCO_LOG(kComponent, INFO) << "Both weights_range and weights_statistic are empty. Try to create initial ranges "
                                 "from heuristic database if it exists";
    if (fileExists(m_dataFolder + "/weights.db"))
    {
        SCO_LOG(kComponent, INFO) << "A sqlite3 heuristic database (weights.db) exists. Try to transfer data";
        return createInitialRangesFromSqlite3Database();
    }
    if (fileExists(m_dataFolder + "/spwdb.wdb"))
    {
        SCO_LOG(kComponent, INFO) << "A textual heuristic database (spwdb.wdb) exists. Try to transfer data";
        return createInitialRangesFromTextDatabase(m_dataFolder + "/spwdb.wdb");
    }
    // The absence of either heuristic file is not an error; the store simply starts empty.
    return true;
}

// Builds one range from a heuristic entry, lets the calculator spread its deviation as if no other
// range existed for the barcode, and inserts it stamped with the local time. It takes no lock
// itself. Both callers hold m_mutex and have an open transaction around it.
bool StatisticWeightDatabaseController::insertSeedRange(const std::string& barcode, float weight, float deviation,
                                                        int count)
{
    WeightRange range;
    range.weight = weight;
    range.deviation = deviation;
    range.count = count;
    if (m_calculator != nullptr)
    {
        // Without a calculator, the heuristic deviation is stored unchanged.
        m_calculator->spreadDeviation(range, WeightRangeList());
    }
    ScopedQuery* insert = query(INSERT_WEIGHT_RANGE, "the seeding");
    if (insert == nullptr || !insert->bindParameter(1, barcode) || !insert->bindParameter(2, range.weight) ||
        !insert->bindParameter(3, range.deviation) || !insert->bindParameter(4, range.count) ||
        !insert->bindParameter(5, Time::getLocalTimestampString()) || !bindAndExecute(*insert))
    {
        return false;
    }
    SCO_LOG(kComponent, DEBUG) << "Successfully inserted new range EAN=" << peerLogText(barcode)
                               << " w=" << range.weight << " d=" << range.deviation << " c=" << range.count;
    return true;
}

// Opens weights.db through a second handler using the store's verbosity and reads all of its rows
// before touching the store. Rows with a negative count or a weight or deviation outside the int32
// range are skipped with a WARNING. A failed insert rolls back every range of the import.
bool StatisticWeightDatabaseController::createInitialRangesFromSqlite3Database()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const std::string path = m_dataFolder + "/weights.db";
    DBBaseHandlerConfig config;
    config.m_databaseName = path;
    config.m_connectionType = 1;
    config.m_numberOfThreads = 0;
    config.m_verbose = m_config.m_verbose;
    boost::shared_ptr<DBBaseHandler> heuristic = boost::make_shared<DBBaseHandler>(config);
    if (!heuristic->connectedToDatabase())
    {
        SCO_LOG(kComponent, ERROR) << "Failed to connect to the heuristic weight database: " << path;
        return false;
    }
    ScopedQuery rows("SELECT barcode, weight, deviation, number FROM weights;", false);
    if (!heuristic->executeQuery(rows))
    {
        SCO_LOG(kComponent, ERROR) << "Failed to select data from heuristic weight database";
        return false;
    }
    // BEGIN comes only after the heuristic read has succeeded, so a failed read leaves no
    // transaction open on the store.
    if (!handlerReady("the seeding") || !m_handler->executeQuery("BEGIN"))
    {
        SCO_LOG(kComponent, ERROR) << "Failed to begin database transaction";
        return false;
    }
    for (int row = 0;; ++row)
    {
        std::string barcode;
        float weight = 0.0F;
        float deviation = 0.0F;
        int count = 0;
        // The first row with any of the four values unreadable ends the copy. Rows after it are
        // not read, and the import still commits.
        if (!rows.getValue(row, 0, barcode) || !rows.getValue(row, 1, weight) || !rows.getValue(row, 2, deviation) ||
            !rows.getValue(row, 3, count))
        {
            SCO_LOG(kComponent, INFO) << "No more posts when reading row: " << row;
            break;
        }
        if (count < 0 || !inGramRange(weight) || !inGramRange(deviation))
        {
            SCO_LOG(kComponent, WARNING) << "Skipped heuristic weight with negative count or a weight out of range"
                                         << " for barcode=" << peerLogText(barcode);
            continue;
        }
        if (!insertSeedRange(barcode, weight, deviation, count))
        {
            SCO_LOG(kComponent, ERROR) << "Failed to insert new weight range";
            m_handler->executeQuery("ROLLBACK");
            return false;
        }
    }
    // END commits the transaction. If it fails, a ROLLBACK is attempted so that the store is not
    // left inside an open transaction.
    if (!m_handler->executeQuery("END"))
    {
        SCO_LOG(kComponent, ERROR) << "Failed to commit database transaction";
        m_handler->executeQuery("ROLLBACK");
        return false;
    }
    return true;
}

// Reads whitespace-separated records of five words each: barcode, weight, deviation, count, and a
// fifth number that must parse as a float but is not used. One malformed record rolls back the
// whole file. A negative count only skips its record.
bool StatisticWeightDatabaseController::createInitialRangesFromTextDatabase(std::string path)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::ifstream file(path);
    if (!file.is_open())
    {
        SCO_LOG(kComponent, ERROR) << "Failed to open the textual heuristic database: " << path;
        return false;
    }
    if (!handlerReady("the seeding") || !m_handler->executeQuery("BEGIN"))
    {
        SCO_LOG(kComponent, ERROR) << "Failed to begin database transaction";
        return false;
    }
    int inserted = 0;
    int record = 0;
    std::string barcode;
    // The loop stops when no further barcode can be read. A trailing barcode without its four
    // fields fails the read below and rolls everything back.
    while (file >> barcode)
    {
        ++record;
        std::string fields[4];
        float weight = 0.0F;
        float deviation = 0.0F;
        int count = 0;
        float dropped = 0.0F;
        // For example, "4001234567890 250.5 3.2 12 0.7" yields weight 250.5, deviation 3.2 and
        // count 12. The "0.7" is checked and then dropped. Unlike the sqlite3 path, a weight or
        // deviation outside the int32 range fails the whole file here instead of being skipped.
        const bool read = (file >> fields[0] >> fields[1] >> fields[2] >> fields[3]) &&
                          parseFloat(fields[0], weight) && parseFloat(fields[1], deviation) &&
                          parseInt(fields[2], count) && parseFloat(fields[3], dropped) && inGramRange(weight) &&
                          inGramRange(deviation);
        if (!read)
        {
            // Nothing of a file that does not read is kept: the next start seeds again.
            SCO_LOG(kComponent, ERROR) << "Failed to read record " << record << " of " << path
                                       << ", no ranges were created";
            m_handler->executeQuery("ROLLBACK");
            return false;
        }
        if (count < 0)
        {
            SCO_LOG(kComponent, WARNING) << "Skipped record " << record << " with negative count for barcode="
                                         << peerLogText(barcode);
            continue;
        }
        if (!insertSeedRange(barcode, weight, deviation, count))
        {
            SCO_LOG(kComponent, ERROR) << "Failed to insert new weight range for barcode=" << peerLogText(barcode);
            m_handler->executeQuery("ROLLBACK");
            return false;
        }
        ++inserted;
    }
    if (!m_handler->executeQuery("END"))
    {
        SCO_LOG(kComponent, ERROR) << "Failed to commit database transaction";
        m_handler->executeQuery("ROLLBACK");
        return false;
    }
    // inserted counts only the ranges written; records skipped for a negative count are not
    // included.
    SCO_LOG(kComponent, DEBUG) << "Successfully inserted " << inserted << " ranges";
    return true;
}

} // namespace sco
} // namespace zarn
