/*
 * Keeps every weighed sample per barcode in a local SQL database and serves learnt weight ranges
 * for look-ups. It also keeps a waiting table for out-of-range samples and tables for the last
 * synchronization and last backup times. init must come first: it reads the configuration, opens a
 * DBBaseHandler, creates tables and indexes, registers every statement in m_queries and prepares
 * them. All other methods fetch statements through query(), which refuses while the handler is not
 * connected or a statement is unprepared. One recursive mutex, m_mutex, guards every store access,
 * and updateBulk takes the range calculator's lock before it. Min and max tolerances are never
 * stored; each read derives them.
 */
#include "LibWeightDatabase/Source/StatisticDatabase/Common/StatisticWeightDatabaseController.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <set>

#include <boost/function.hpp>
#include <boost/make_shared.hpp>

#include "LibConfiguration/Source/ConfigurationInterface.h"
#include "LibLogger/Source/LogText.h"
#include "LibLogger/Source/Logger.h"
#include "LibWeightDatabase/Source/DataFolderPath.h"
#include "LibSql/Source/DBBaseHandler.h"
#include "LibSql/Source/ScopedQuery.h"
#include "LibUtilities/Source/Time.h"
#include "LibWeightDatabase/Source/StatisticDatabase/Common/WeightRangeCalculator.h"

namespace zarn {
namespace sco {

namespace {

const char* const kComponent = "StatisticWeightDatabaseController";
// Log component for the updateBulk progress lines; errors and other messages go under kComponent.
const char* const kDatabase = "WeightDatabase";

// Decides when a progress line is due for item i of n: at the last item and, for n above 99, at
// every hundredth part of n. For n = 250 the step is 2, so items 2, 4, ... 250 log. For n = 50 the
// step is n, so only item 50 logs. For n = 0 the step is 0, and the check keeps it out of the
// modulo.
bool progressDue(size_t i, size_t n)
{
    const size_t step = n > 99 ? n / 100 : n;
    return i == n || (step != 0 && i % step == 0);
}

} // namespace

// Defaults equal init's configuration defaults: 100 samples per barcode, tolerance factor 3 and
// acceptance count 2. No calculator is attached until init, and with every prepared flag cleared
// query() refuses all work until init succeeds.
StatisticWeightDatabaseController::StatisticWeightDatabaseController(const std::string& dataFolder)
    : m_sampleLimit(100)
    , m_deviationToToleranceFactor(3)
    , m_outOfRangeAcceptanceCount(2)
    , m_calculator(nullptr)
    , m_dataFolder(dataFolder)
{
    m_prepared.fill(false);
}

// Drops the statements before the handler they were prepared on.
StatisticWeightDatabaseController::~StatisticWeightDatabaseController()
{
    m_queries.clear();
    m_handler.reset();
}

// Derives the tolerance band from the stored weight and deviation: spread is ceil(deviation) times
// factor, and min and max are weight minus and plus spread, each passed through saturatingGrams.
// Example: weight 500, deviation 4.2 and factor 3 give spread 15, so min is 485 and max is 515.
void StatisticWeightDatabaseController::applyTolerance(WeightRange& range, int factor)
{
    const float spread = std::ceil(range.deviation) * static_cast<float>(factor);
    range.min = saturatingGrams(range.weight - spread);
    range.max = saturatingGrams(range.weight + spread);
}

// Text of a registered statement, or an empty string for a key never added; neither the connection
// nor the prepared flag is checked here.
std::string StatisticWeightDatabaseController::getQueryText(StatisticWeightQueries key) const
{
    const auto found = m_queries.find(key);
    return found == m_queries.end() ? std::string() : found->second->getFormattedQuery();
}

// Returns false, with a log naming the operation, before init has made a handler or while the
// handler is not connected.
bool StatisticWeightDatabaseController::handlerReady(const char* operation)
{
    if (!m_handler || !m_handler->connectedToDatabase())
    {
        SCO_LOG(kComponent, ERROR) << "The statistic weight database is not open, " << operation << " failed";
        return false;
    }
    return true;
}

// Central gate for every statement. It returns null when the store is not open, the key was never
// registered (its table failed to create) or its preparation did not succeed. The pointer is owned
// by m_queries and stays valid only until the next init clears that map, so callers use it under
// m_mutex and do not keep it.
ScopedQuery* StatisticWeightDatabaseController::query(StatisticWeightQueries key, const char* operation)
{
    if (!handlerReady(operation))
    {
        return nullptr;
    }
    const auto found = m_queries.find(key);
    if (found == m_queries.end() || !m_prepared[key])
    {
        SCO_LOG(kComponent, ERROR) << "Statement " << static_cast<int>(key) << " of the statistic weight database"
                                   << " is not prepared, " << operation << " failed";
        return nullptr;
    }
    return found->second.get();
}

// Only executes; each call site binds every parameter just before calling this.
bool StatisticWeightDatabaseController::bindAndExecute(ScopedQuery& statement)
{
    return m_handler->executeQuery(statement);
}

// Reads column 0 of row 0 into count and returns false when the statement gave no row.
bool StatisticWeightDatabaseController::readCount(ScopedQuery& statement, int& count)
{
    if (!statement.getValue(0, 0, count))
    {
        return false;
    }
    // Runs the statement to its end, so it holds no read lock meanwhile.
    int ignored = 0;
    statement.getValue(1, 0, ignored);
    return true;
}

// Registers a statement as unprepared; a key added twice keeps only the newest text. Preparation
// waits for the loop at the end of init, after every table and index exists.
void StatisticWeightDatabaseController::addQuery(StatisticWeightQueries key, const std::string& text)
{
    m_queries[key] = boost::make_shared<ScopedQuery>(text, false);
    m_prepared[key] = false;
}

// True when the path can be opened for reading, so an existing file without read access counts as
// absent.
bool StatisticWeightDatabaseController::fileExists(const std::string& path) const
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
    {
        return false;
    }
    std::fclose(file);
    return true;
}

// Rebuilds the whole store state on each call: it reads the settings, replaces the handler,
// creates tables and statements, then prepares them. It fails at once on a null configuration, on
// a failed connection or on the first statement that will not prepare. A failed table only makes
// the result false, and the other tables are still tried.
bool StatisticWeightDatabaseController::init(ConfigurationInterface* configuration, WeightRangeCalculator* calculator,
                                             bool test)
{
    if (configuration == nullptr)
    {
        SCO_LOG(kComponent, ERROR) << "Failed to initialize weight statistic database. Config ptr=NULL";
        return false;
    }
    // Held for the whole rebuild, so no other method sees m_queries or m_handler half-replaced.
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    SCO_LOG(kComponent, INFO) << "Initialize weight statistic database";
    m_config.m_connectionType = 1;
    m_calculator = calculator;

    const std::string defaultPath =
        m_dataFolder + (test ? "/weights_statistic_test.db" : "/weights_statistic.db");
    // Its dated backups go beside it.
    m_config.m_databaseName = pathInDataFolder(
        m_dataFolder, configuration->getValue(ConfigurationKey("STORAGE", "WEIGHT_STATISTIC_DB_PATH"), defaultPath));
    m_config.m_verbose = configuration->getValue(ConfigurationKey("STORAGE", "WEIGHT_STATISTIC_VERBOSE_SQL"), 0) != 0;
    // Read before the table set-up below, because SELECT_BARCODES_OVER_SAMPLE_LIMIT bakes this
    // value into its text.
    m_sampleLimit = configuration->getValue(ConfigurationKey("STORAGE", "WEIGHT_STATISTIC_SAMPLE_LIMIT"), 100);
    m_deviationToToleranceFactor =
        configuration->getValue(ConfigurationKey("FLOW", "DEVIATION_TO_TOLERANCE_FACTOR"), 3);
    m_outOfRangeAcceptanceCount =
        configuration->getValue(ConfigurationKey("STORAGE", "WEIGHT_STATISTIC_OUT_OF_RANGE_ACCEPTANCE_COUNT"), 2);
    m_config.m_maxDailyBackups = configuration->getValue(ConfigurationKey("STORAGE", "WEIGHT_DB_MAX_BACKUP_DAYS"), 3);
    m_config.m_maxWeeklyBackups = configuration->getValue(ConfigurationKey("STORAGE", "WEIGHT_DB_MAX_BACKUP_WEEKS"), 3);
    m_config.m_maxMonthlyBackups =
        configuration->getValue(ConfigurationKey("STORAGE", "WEIGHT_DB_MAX_BACKUP_MONTHS"), 6);
    const int catalogLimit = configuration->getValue(ConfigurationKey("STORAGE", "WEIGHT_DB_CATALOG_MAX_SIZE_MB"), 0);
    m_config.m_catalogMaxSizeMB = static_cast<uint64_t>(static_cast<int64_t>(catalogLimit));
    m_config.m_dailyBackupTime =
        configuration->getValue(ConfigurationKey("STORAGE", "WEIGHT_DB_DAILY_BACKUP_TIME"), std::string("03:30"));
    m_config.m_weeklyBackupDay =
        configuration->getValue(ConfigurationKey("STORAGE", "WEIGHT_DB_WEEKLY_BACKUP_DAY"), std::string("7"));
    m_config.m_monthlyBackupDate =
        configuration->getValue(ConfigurationKey("STORAGE", "WEIGHT_DB_MONTHLY_BACKUP_DATE"), std::string("01"));
    m_config.m_numberOfThreads = 0;

    // Old statements and their flags go before the new handler is made, so nothing prepared on an
    // earlier connection is reused. The handler's connection is checked right after construction.
    m_queries.clear();
    m_prepared.fill(false);
    m_handler = boost::make_shared<DBBaseHandler>(m_config);
    if (!m_handler->connectedToDatabase())
    {
        SCO_LOG(kComponent, ERROR) << "Failed to connect to the statistic weight database: " << m_config.m_databaseName;
        return false;
    }

    // Each init call stands to the left of &&, so it always runs; a failure of one table only
    // turns the combined result false.
    bool result = initWeightStatisticTable(configuration);
    result = initWeightRangeTable(configuration) && result;
    result = initLastSynchronizationTable(configuration) && result;
    result = initLastBackupTable(configuration) && result;
    result = initOutOfRangeWeightStatisticTable(configuration) && result;

    // A statement that does not prepare ends init with false and leaves it and every later one
    // unprepared, so query() refuses them.
    for (auto& entry : m_queries)
    {
        if (!m_handler->prepareQuery(*entry.second))
        {
            SCO_LOG(kComponent, ERROR) << "Failed to prepare query: " << entry.second->getFormattedQuery();
            return false;
        }
        m_prepared[entry.first] = true;
    }
    return result;
}

// Creates a table, then each index whose text is non-null; the first failing step logs its own
// message and stops. IF NOT EXISTS in every text makes a rerun on an existing file create nothing
// new.
bool StatisticWeightDatabaseController::createTable(const char* table, const char* tableError,
                                                    const char* barcodeIndex, const char* barcodeIndexError,
                                                    const char* timestampIndex, const char* timestampIndexError)
{
    if (!m_handler->executeQuery(table))
    {
        SCO_LOG(kComponent, ERROR) << tableError;
        return false;
    }
    if (barcodeIndex != nullptr && !m_handler->executeQuery(barcodeIndex))
    {
        SCO_LOG(kComponent, ERROR) << barcodeIndexError;
        return false;
    }
    if (timestampIndex != nullptr && !m_handler->executeQuery(timestampIndex))
    {
        SCO_LOG(kComponent, ERROR) << timestampIndexError;
        return false;
    }
    return true;
}

// One row per sample. The rising id gives insertion order, which the oldest-sample trim uses
// instead of the timestamp.
bool StatisticWeightDatabaseController::initWeightStatisticTable(ConfigurationInterface*)
{
    SCO_LOG(kComponent, INFO) << "Initialize weight statistic table";
    if (!createTable("CREATE TABLE IF NOT EXISTS weights_statistic ( id INTEGER PRIMARY KEY, barcode TEXT NOT NULL, "
                     "weight REAL NOT NULL, timestamp DATETIME DEFAULT CURRENT_TIMESTAMP );",
                     "Failed to create table for the statistic weight database",
                     "CREATE INDEX IF NOT EXISTS statistic_barcode_idx ON weights_statistic (barcode);",
                     "Failed to create barcode index for the statistic weight database",
                     "CREATE INDEX IF NOT EXISTS statistic_timestamp_idx ON weights_statistic (timestamp);",
                     "Failed to create timestamp index for the statistic weight database"))
    {
        return false;
    }
    addQuery(INSERT_WEIGHT_SAMPLE,
             "INSERT INTO weights_statistic (barcode, weight, timestamp) VALUES (:barcode, :weight, :timestamp);");
    addQuery(COUNT_WEIGHT_SAMPLES, "SELECT count(id) FROM weights_statistic WHERE barcode=:barcode;");
    // Deletes the :limit rows of the barcode with the lowest ids, that is, the earliest inserted.
    addQuery(DELETE_OLDEST_WEIGHT_SAMPLES, "DELETE FROM weights_statistic WHERE id IN (SELECT id FROM "
                                           "weights_statistic WHERE barcode=:barcode ORDER BY id ASC LIMIT :limit);");
    addQuery(DELETE_WEIGHT_SAMPLES, "DELETE FROM weights_statistic WHERE barcode=:barcode;");
    addQuery(SELECT_WEIGHT_SAMPLES, "SELECT barcode, weight, timestamp FROM weights_statistic WHERE "
                                    "barcode=:barcode ORDER BY timestamp DESC;");
    // Selects only samples strictly later than :timestamp, so a sample stamped exactly at it is
    // left out. Rows come grouped by barcode, newest first, with ties ordered by id.
    addQuery(SELECT_WEIGHT_SAMPLES_SINCE, "SELECT barcode, weight, timestamp FROM weights_statistic WHERE "
                                          "timestamp>:timestamp ORDER BY barcode, timestamp DESC, id;");
    // Pages go by the barcode as text: a barcode another tool stored as a
    // BLOB would sort after every text and never let the page move on.
    if (!m_handler->executeQuery(
            "CREATE INDEX IF NOT EXISTS statistic_barcode_text_idx ON weights_statistic (CAST(barcode AS TEXT));"))
    {
        SCO_LOG(kComponent, ERROR) << "Failed to create barcode text index for the statistic weight database";
        return false;
    }
    // The barcode about :rows samples after :after (so a page ends on a whole
    // barcode), else the last one; NULL when none follows :after.
    addQuery(SELECT_WEIGHT_SAMPLES_PAGE_END,
             "SELECT coalesce((SELECT CAST(barcode AS TEXT) FROM weights_statistic WHERE CAST(barcode AS TEXT)>:after "
             "ORDER BY CAST(barcode AS TEXT) LIMIT 1 OFFSET :rows), (SELECT CAST(barcode AS TEXT) FROM "
             "weights_statistic WHERE CAST(barcode AS TEXT)>:after ORDER BY CAST(barcode AS TEXT) DESC LIMIT 1));");
    // :last is chosen by counting rows of every age, while this select keeps only rows newer than
    // :timestamp. A page can therefore hold fewer rows than asked, or none, while later pages
    // still have data.
    addQuery(SELECT_WEIGHT_SAMPLES_PAGE,
             "SELECT CAST(barcode AS TEXT), weight FROM weights_statistic WHERE timestamp>:timestamp AND "
             "CAST(barcode AS TEXT)>:after AND CAST(barcode AS TEXT)<=:last ORDER BY CAST(barcode AS TEXT), "
             "timestamp DESC, id;");
    // The limit is fixed into the text when registered, so a changed setting takes effect only
    // with the next init.
    addQuery(SELECT_BARCODES_OVER_SAMPLE_LIMIT,
             "SELECT barcode, count(id) FROM weights_statistic GROUP BY barcode HAVING count(id)>" +
                 std::to_string(m_sampleLimit) + ";");
    return true;
}

// weights_range may hold several ranges per barcode, each with the sample count behind it and its
// own timestamp.
bool StatisticWeightDatabaseController::initWeightRangeTable(ConfigurationInterface*)
{
    SCO_LOG(kComponent, INFO) << "Initialize weight range table";
    if (!createTable("CREATE TABLE IF NOT EXISTS weights_range ( id INTEGER PRIMARY KEY, barcode TEXT NOT NULL, "
                     "weight REAL NOT NULL, deviation REAL NOT NULL, count INTEGER NOT NULL, timestamp DATETIME "
                     "DEFAULT CURRENT_TIMESTAMP );",
                     "Failed to create table for the weight database range",
                     "CREATE INDEX IF NOT EXISTS range_barcode_idx ON weights_range (barcode);",
                     "Failed to create barcode index for the weight database range",
                     "CREATE INDEX IF NOT EXISTS range_timestamp_idx ON weights_range (timestamp);",
                     "Failed to create timestamp index for the weight database range"))
    {
        return false;
    }
    addQuery(INSERT_WEIGHT_RANGE, "INSERT INTO weights_range (barcode, weight, deviation, count, timestamp) VALUES "
                                  "(:barcode, :weight, :deviation, :count, :timestamp);");
    // The subselect yields :id when such a row exists and NULL otherwise. INSERT OR REPLACE then
    // overwrites that row, or, with a NULL integer primary key, inserts a new row under a fresh
    // id.
    addQuery(REPLACE_WEIGHT_RANGE,
             "INSERT OR REPLACE INTO weights_range (id, barcode, weight, deviation, count, timestamp) VALUES ((SELECT "
             "id FROM weights_range WHERE id=:id),:barcode, :weight, :deviation, :count, :timestamp);");
    addQuery(DELETE_WEIGHT_RANGES, "DELETE FROM weights_range WHERE barcode=:barcode;");
    // Removes every range built from fewer than :count samples and older than :timestamp.
    addQuery(DELETE_SMALL_OLD_WEIGHT_RANGES, "DELETE FROM weights_range WHERE count<:count AND timestamp<:timestamp;");
    // Narrower: removes such small, old ranges only when the same barcode also has a newer range,
    // so the newest range of a barcode is never removed by this statement.
    addQuery(DELETE_SUPERSEDED_SMALL_OLD_WEIGHT_RANGES,
             "DELETE FROM weights_range WHERE id IN (SELECT temp.id FROM weights_range AS r, (SELECT * FROM "
             "weights_range  WHERE count<:count  AND timestamp<:timestamp) AS temp WHERE r.barcode=temp.barcode AND "
             "r.timestamp>temp.timestamp);");
    addQuery(SELECT_WEIGHT_RANGES_BY_COUNT, "SELECT id, weight, deviation, count, timestamp FROM weights_range WHERE "
                                            "barcode=:barcode ORDER BY count DESC");
    addQuery(SELECT_WEIGHT_RANGES_BY_TIMESTAMP, "SELECT id, weight, deviation, count, timestamp FROM weights_range "
                                                "WHERE barcode=:barcode ORDER BY timestamp DESC");
    addQuery(COUNT_WEIGHT_RANGES, "SELECT count(*) FROM weights_range WHERE barcode=:barcode;");
    return true;
}

// One row per id holding a text timestamp; REPLACE_LAST_SYNCHRONIZATION overwrites the row with
// the same id.
bool StatisticWeightDatabaseController::initLastSynchronizationTable(ConfigurationInterface*)
{
    if (!createTable("CREATE TABLE IF NOT EXISTS last_synchronization ( id INTEGER PRIMARY KEY, timestamp TEXT NOT "
                     "NULL );",
                     "Failed to create table for last synchronization", nullptr, nullptr, nullptr, nullptr))
    {
        return false;
    }
    addQuery(SELECT_LAST_SYNCHRONIZATION, "SELECT timestamp FROM last_synchronization WHERE id=:id");
    addQuery(REPLACE_LAST_SYNCHRONIZATION,
             "INSERT OR REPLACE INTO last_synchronization (id, timestamp) VALUES (:id, :timestamp);");
    return true;
}

// Same shape as last_synchronization, for the time of the last backup.
bool StatisticWeightDatabaseController::initLastBackupTable(ConfigurationInterface*)
{
    if (!createTable("CREATE TABLE IF NOT EXISTS last_backup ( id INTEGER PRIMARY KEY, timestamp TEXT NOT NULL );",
                     "Failed to create table for last backup", nullptr, nullptr, nullptr, nullptr))
    {
        return false;
    }
    addQuery(SELECT_LAST_BACKUP, "SELECT timestamp FROM last_backup WHERE id=:id");
    addQuery(REPLACE_LAST_BACKUP, "INSERT OR REPLACE INTO last_backup (id, timestamp) VALUES (:id, :timestamp);");
    return true;
}

// Same columns as weights_statistic, so MOVE_OUT_OF_RANGE_SAMPLES_IN_RANGE copies rows across
// column for column and keeps their original timestamps.
bool StatisticWeightDatabaseController::initOutOfRangeWeightStatisticTable(ConfigurationInterface*)
{
    SCO_LOG(kComponent, INFO) << "Initialize out of range weight statistic table";
    if (!createTable("CREATE TABLE IF NOT EXISTS weights_statistic_out_of_range ( id INTEGER PRIMARY KEY, barcode "
                     "TEXT NOT NULL, weight REAL NOT NULL, timestamp DATETIME DEFAULT CURRENT_TIMESTAMP );",
                     "Failed to create table for the out of range weight statistic database",
                     "CREATE INDEX IF NOT EXISTS statistic_out_of_range_barcode_idx ON weights_statistic_out_of_range "
                     "(barcode);",
                     "Failed to create barcode index for the out of range weight statistic database",
                     "CREATE INDEX IF NOT EXISTS statistic_out_of_range_timestamp_idx ON "
                     "weights_statistic_out_of_range (timestamp);",
                     "Failed to create timestamp index for the statistic weight database"))
    {
        return false;
    }
    addQuery(INSERT_OUT_OF_RANGE_SAMPLE, "INSERT INTO weights_statistic_out_of_range (barcode, weight, timestamp) "
                                         "VALUES (:barcode, :weight, :timestamp);");
    // The count, move and delete statements share the inclusive :min/:max test, so the rows
    // counted are the rows moved and then deleted.
    addQuery(COUNT_OUT_OF_RANGE_SAMPLES_IN_RANGE, "SELECT count(id) FROM weights_statistic_out_of_range WHERE "
                                                  "barcode=:barcode AND weight>=:min AND weight<=:max;");
    addQuery(MOVE_OUT_OF_RANGE_SAMPLES_IN_RANGE,
             "INSERT INTO weights_statistic (barcode, weight, timestamp) SELECT barcode, weight, timestamp FROM "
             "weights_statistic_out_of_range WHERE barcode=:barcode AND weight>=:min AND weight<=:max;");
    addQuery(DELETE_OUT_OF_RANGE_SAMPLES_IN_RANGE, "DELETE FROM weights_statistic_out_of_range WHERE "
                                                   "barcode=:barcode AND weight>=:min AND weight<=:max;");
    // Drops waiting samples older than :timestamp.
    addQuery(DELETE_OUT_OF_RANGE_SAMPLES_BEFORE, "DELETE FROM weights_statistic_out_of_range WHERE "
                                                 "timestamp<:timestamp;");
    return true;
}

// Reads a barcode's ranges, either newest first or with the most samples first. The list is
// cleared only after the query ran, so on failure the caller's list is untouched. Zero rows still
// return true, and reading stops at the first row where any column fails.
bool StatisticWeightDatabaseController::get(const std::string& barcode, WeightRangeList& ranges, OrderTypes order)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ScopedQuery* statement =
        query(order == ORDER_BY_TIMESTAMP ? SELECT_WEIGHT_RANGES_BY_TIMESTAMP : SELECT_WEIGHT_RANGES_BY_COUNT, "get");
    if (statement == nullptr || !statement->bindParameter(1, barcode) || !bindAndExecute(*statement))
    {
        SCO_LOG(kComponent, ERROR) << "Failed to get weight ranges for barcode" << peerLogText(barcode);
        return false;
    }
    ranges.clear();
    for (int row = 0;; ++row)
    {
        WeightRange range;
        if (!statement->getValue(row, 0, range.id) || !statement->getValue(row, 1, range.weight) ||
            !statement->getValue(row, 2, range.deviation) || !statement->getValue(row, 3, range.count) ||
            !statement->getValue(row, 4, range.timestamp))
        {
            break;
        }
        // Min and max are not stored; they are derived here on every read, from the current
        // factor.
        applyTolerance(range, m_deviationToToleranceFactor);
        ranges.push_back(std::move(range));
    }
    return true;
}

bool StatisticWeightDatabaseController::get(const std::string& barcode, std::vector<WeightDeviationType>& weights)
{
    weights.clear();
    WeightRangeList ranges;
    const bool result = get(barcode, ranges, ORDER_BY_TIMESTAMP);
    // A look-up's hot path: the line is built only when it is written.
    if (Logger::getReportLevel() <= Logger::DEBUG)
    {
        SCO_LOG(kComponent, DEBUG) << "Get ranges for barcode=" << peerLogText(barcode) << " range size=" << ranges.size();
    }
    for (const WeightRange& range : ranges)
    {
        WeightDeviationType entry;
        entry.weight = saturatingGrams(range.weight + 0.5F);
        entry.deviation = saturatingGrams(std::ceil(range.deviation));
        weights.push_back(entry);
    }
    return result;
}

// Adds one sample stamped with the local time and tells the calculator about it while m_mutex is
// still held. No trimming to m_sampleLimit happens here, and a failed insert sends no
// notification.
void StatisticWeightDatabaseController::update(const std::string& barcode, int weight)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    SCO_LOG(kComponent, INFO) << "Add weight sample to statistic db for barcode " << peerLogText(barcode) << " w=" << weight;
    ScopedQuery* statement = query(INSERT_WEIGHT_SAMPLE, "update");
    if (statement == nullptr || !statement->bindParameter(1, barcode) || !statement->bindParameter(2, weight) ||
        !statement->bindParameter(3, Time::getLocalTimestampString()) || !bindAndExecute(*statement))
    {
        SCO_LOG(kComponent, ERROR) << "Failed to insert new weight sample";
        return;
    }
    if (m_calculator != nullptr)
    {
        m_calculator->notifyUpdatedWeight(barcode, weight, true);
    }
}

// Parks a sample that fell outside the ranges, then checks whether enough parked samples agree
// with it to be accepted. The window is weight plus or minus ceil(smallest deviation) times
// factor: weight 480, smallest deviation 3.4 and factor 3 give 468 to 492. The new sample lies
// inside its own window, so with an acceptance count of 2 one earlier parked sample within 12 g is
// enough.
void StatisticWeightDatabaseController::updateOutOfRange(const std::string& barcode, int weight)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    SCO_LOG(kComponent, INFO) << "Add out of range weight sample to statistic db for barcode " << peerLogText(barcode)
                              << " w=" << weight;
    ScopedQuery* insert = query(INSERT_OUT_OF_RANGE_SAMPLE, "updateOutOfRange");
    if (insert == nullptr || !insert->bindParameter(1, barcode) || !insert->bindParameter(2, weight) ||
        !insert->bindParameter(3, Time::getLocalTimestampString()) || !bindAndExecute(*insert))
    {
        SCO_LOG(kComponent, ERROR) << "Failed to insert new out of range weight sample";
        return;
    }
    WeightRangeList ranges;
    // A barcode with no ranges keeps the sample parked, and the case is logged as an error.
    if (!get(barcode, ranges, ORDER_BY_COUNT) || ranges.empty())
    {
        SCO_LOG(kComponent, ERROR) << "Failed to get weight ranges for barcode: " << peerLogText(barcode);
        return;
    }
    // The tightest range sets the width of the window.
    float smallest = ranges.front().deviation;
    for (const WeightRange& range : ranges)
    {
        smallest = std::min(smallest, range.deviation);
    }
    const float spread = std::ceil(smallest) * static_cast<float>(m_deviationToToleranceFactor);
    const float lower = static_cast<float>(weight) - spread;
    const float upper = static_cast<float>(weight) + spread;

    ScopedQuery* count = query(COUNT_OUT_OF_RANGE_SAMPLES_IN_RANGE, "updateOutOfRange");
    int waiting = 0;
    if (count == nullptr || !count->bindParameter(1, barcode) || !count->bindParameter(2, lower) ||
        !count->bindParameter(3, upper) || !bindAndExecute(*count) || !readCount(*count, waiting))
    {
        SCO_LOG(kComponent, ERROR) << "Failed to select count for out of range samples within range for barcode: "
                                   << peerLogText(barcode);
        return;
    }
    SCO_LOG(kComponent, DEBUG) << "Out of range samples in range (" << lower << " - " << upper << "): " << waiting
                               << ", acceptance count: " << m_outOfRangeAcceptanceCount;
    // Too few agreeing samples: they stay parked for later calls.
    if (waiting < m_outOfRangeAcceptanceCount)
    {
        return;
    }
    // After a failed move nothing is notified, and the rollback keeps the samples parked.
    if (!moveAcceptedOutOfRangeSamples(barcode, lower, upper))
    {
        return;
    }
    SCO_LOG(kComponent, DEBUG) << "Moved out of range samples to statistic database and notifies range calculator";
    if (m_calculator != nullptr)
    {
        m_calculator->notifyUpdatedWeight(barcode, weight, true);
    }
}

bool StatisticWeightDatabaseController::moveAcceptedOutOfRangeSamples(const std::string& barcode, float lower,
                                                                      float upper)
{
    // Both statements are fetched before the savepoint opens, so a missing one changes nothing.
    ScopedQuery* move = query(MOVE_OUT_OF_RANGE_SAMPLES_IN_RANGE, "updateOutOfRange");
    ScopedQuery* erase = query(DELETE_OUT_OF_RANGE_SAMPLES_IN_RANGE, "updateOutOfRange");
    if (move == nullptr || erase == nullptr)
    {
        return false;
    }
    // Copy and delete in one savepoint: the accepted samples end up in exactly one table.
    boost::function<bool()> work = [this, move, erase, &barcode, lower, upper]() {
        if (!move->bindParameter(1, barcode) || !move->bindParameter(2, lower) || !move->bindParameter(3, upper) ||
            !bindAndExecute(*move))
        {
            SCO_LOG(kComponent, ERROR)
                << "Failed to move out of range weight samples within range to weights_statistic table";
            return false;
        }
        if (!erase->bindParameter(1, barcode) || !erase->bindParameter(2, lower) ||
            !erase->bindParameter(3, upper) || !bindAndExecute(*erase))
        {
            SCO_LOG(kComponent, ERROR) << "Failed to delete moved out of range weight samples";
            return false;
        }
        return true;
    };
    // A false from the work rolls back both the copy and the delete.
    return m_handler->executeQueryFunctionWithRollBack(work);
}

bool StatisticWeightDatabaseController::remove(const std::string& barcode)
{
    // The store lock alone: a range run of the calculator does not hold the
    // removal up, and the ranges it computed meanwhile are not written back
    // (no samples are left, see updateArticleWeightRange).
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    SCO_LOG(kComponent, INFO) << "Delete samples and ranges for barcode=" << peerLogText(barcode);
    // Both deletes are tried even when the first fails, and they run outside a transaction, so a
    // failure can leave samples gone while ranges remain, or the reverse. Parked out-of-range
    // samples of the barcode are not touched.
    bool result = true;
    ScopedQuery* samples = query(DELETE_WEIGHT_SAMPLES, "remove");
    if (samples == nullptr || !samples->bindParameter(1, barcode) || !bindAndExecute(*samples))
    {
        SCO_LOG(kComponent, ERROR) << "Failed to delete weight samples for barcode=" << peerLogText(barcode);
        result = false;
    }
    ScopedQuery* ranges = query(DELETE_WEIGHT_RANGES, "remove");
    if (ranges == nullptr || !ranges->bindParameter(1, barcode) || !bindAndExecute(*ranges))
    {
        SCO_LOG(kComponent, ERROR) << "Failed to delete weight ranges for barcode=" << peerLogText(barcode);
        result = false;
    }
    return result;
}

// Takes the list by value and holds both locks for the whole batch, range calculation included.
void StatisticWeightDatabaseController::updateBulk(StatisticBulkList samples)
{
    // Calculator before store, as on the calculator's own paths.
    std::unique_lock<std::mutex> calculation;
    if (m_calculator != nullptr)
    {
        calculation = m_calculator->lockCalculation();
    }
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    updateBulkLocked(samples);
}

// Handles the batch in one transaction: count each distinct barcode, trim the full ones, insert
// every sample, let the calculator run, then commit. The trim frees one slot per full barcode:
// with a limit of 100, a barcode holding 100 loses 1 and one holding 105 loses 6, and each ends at
// 100 after one insert. Counts are taken before any insert, so a barcode sent k times ends at
// limit + k - 1, and one holding 99 with 3 new samples ends at 102.
void StatisticWeightDatabaseController::updateBulkLocked(const StatisticBulkList& samples)
{
    SCO_LOG(kComponent, INFO) << "updateBulk - Add weight sample(s) to statistic db for " << samples.size()
                              << " items";
    // The set counts each barcode once, however often it appears in the batch.
    std::set<std::string> barcodes;
    for (const auto& sample : samples)
    {
        barcodes.insert(sample.first);
    }
    SCO_LOG(kDatabase, DEBUG) << "updateBulk - Start";
    ScopedQuery* count = query(COUNT_WEIGHT_SAMPLES, "updateBulk");
    ScopedQuery* trim = query(DELETE_OLDEST_WEIGHT_SAMPLES, "updateBulk");
    ScopedQuery* insert = query(INSERT_WEIGHT_SAMPLE, "updateBulk");
    // A missing statement returns before BEGIN, so no transaction is left open.
    if (count == nullptr || trim == nullptr || insert == nullptr)
    {
        return;
    }
    if (!m_handler->executeQuery("BEGIN"))
    {
        SCO_LOG(kComponent, ERROR) << "Failed to begin database transaction";
        return;
    }
    // Every failure after BEGIN goes through here, so the transaction is rolled back and not left
    // open for the next caller.
    auto fail = [this](const char* message) {
        SCO_LOG(kComponent, ERROR) << message;
        if (!m_handler->executeQuery("ROLLBACK"))
        {
            SCO_LOG(kComponent, ERROR) << "Failed to rollback database transaction";
        }
    };

    // Maps each full barcode to held + 1, from which the trim removes held + 1 - limit rows.
    std::map<std::string, int> full;
    size_t i = 0;
    for (const std::string& barcode : barcodes)
    {
        int held = 0;
        if (!count->bindParameter(1, barcode) || !bindAndExecute(*count) || !readCount(*count, held))
        {
            fail("Failed to select count for barcode");
            return;
        }
        if (held >= m_sampleLimit)
        {
            full[barcode] = held + 1;
        }
        ++i;
        if (progressDue(i, barcodes.size()))
        {
            SCO_LOG(kDatabase, DEBUG) << "updateBulk - Checked count for " << i << "/" << barcodes.size() << " items";
        }
    }

    i = 0;
    for (const auto& entry : full)
    {
        if (!trim->bindParameter(1, entry.first) || !trim->bindParameter(2, entry.second - m_sampleLimit) ||
            !bindAndExecute(*trim))
        {
            fail("Failed to delete oldest sample for barcode");
            return;
        }
        ++i;
        SCO_LOG(kDatabase, DEBUG) << "updateBulk - Deleted old samples for " << i << "/" << full.size() << " items";
        if (progressDue(i, full.size()))
        {
            SCO_LOG(kDatabase, DEBUG) << "updateBulk - Deleted old samples for " << i << "/" << full.size()
                                      << " items";
        }
    }

    // Filled with each inserted sample as its key and handed to the calculator before the commit.
    StatisticWeightNotification notification;
    i = 0;
    for (const auto& sample : samples)
    {
        if (!insert->bindParameter(1, sample.first) || !insert->bindParameter(2, sample.second) ||
            !insert->bindParameter(3, Time::getLocalTimestampString()) || !bindAndExecute(*insert))
        {
            fail("Failed to insert new weight sample");
            return;
        }
        notification[sample] = true;
        ++i;
        if (progressDue(i, samples.size()))
        {
            SCO_LOG(kDatabase, DEBUG) << "updateBulk - Inserted new samples for " << i << "/" << samples.size()
                                      << " items";
        }
    }

    SCO_LOG(kDatabase, DEBUG) << "updateBulk - Notifying observers about updated weights";
    if (m_calculator != nullptr)
    {
        // The calculator runs inside the open transaction with both locks held; catching its
        // exception lets END still commit the samples.
        try
        {
            m_calculator->updateMultipleWeightsLocked(notification);
        }
        catch (const std::exception& e)
        {
            // The samples stay; the ranges catch up in the nightly run.
            SCO_LOG(kComponent, ERROR) << "Unexpected exception caught in the range calculation: " << e.what();
        }
    }
    // END commits; if that fails, fail() attempts a rollback.
    if (!m_handler->executeQuery("END"))
    {
        fail("Failed to commit database transaction");
        return;
    }
    SCO_LOG(kDatabase, DEBUG) << "updateBulk - Done";
}

// A non-empty barcode selects all of that barcode's samples, whatever their age, and ignores
// timestamp. An empty barcode selects the samples of every barcode newer than timestamp. Rows are
// appended to weights without clearing it, each weight is read into an int, and zero rows still
// return true.
bool StatisticWeightDatabaseController::getArticleWeights(const std::string& timestamp, const std::string& barcode,
                                                          StatisticWeightList& weights)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ScopedQuery* statement = nullptr;
    bool bound = false;
    if (!barcode.empty())
    {
        statement = query(SELECT_WEIGHT_SAMPLES, "getArticleWeights");
        bound = statement != nullptr && statement->bindParameter(1, barcode);
    }
    else
    {
        SCO_LOG(kComponent, DEBUG) << "Get weight statistics from ts=" << timestamp;
        statement = query(SELECT_WEIGHT_SAMPLES_SINCE, "getArticleWeights");
        bound = statement != nullptr && statement->bindParameter(1, timestamp);
    }
    if (!bound)
    {
        SCO_LOG(kComponent, ERROR) << "Failed to bind parameters for delete weight range";
        return false;
    }
    if (!bindAndExecute(*statement))
    {
        SCO_LOG(kComponent, ERROR) << "Failed to get updated weights";
        return false;
    }
    int row = 0;
    for (;; ++row)
    {
        std::string code;
        int weight = 0;
        if (!statement->getValue(row, 0, code) || !statement->getValue(row, 1, weight))
        {
            break;
        }
        // The barcode's entry is created on first sight, and its weights follow the query's order.
        weights[code].push_back(weight);
    }
    SCO_LOG(kComponent, INFO) << "No more posts when reading row=" << row;
    return true;
}

// Pages through samples newer than timestamp, one run of barcodes at a time; the caller passes
// each returned last back as after, and true with an empty last marks the end. OFFSET rows - 1
// picks the barcode of the rows-th sample after after. With samples a, a, b, b, c and rows 3 that
// is b, so the page holds a, a, b, b, four rows, because a page ends on a whole barcode. A rows of
// 0 or less acts as 1, and past the end coalesce falls back to the last barcode.
bool StatisticWeightDatabaseController::getArticleWeightsPage(const std::string& timestamp, const std::string& after,
                                                              int rows, StatisticBulkList& page, std::string& last)
{
    // Both outputs are cleared first, and last is cleared again on each failure, so a failed call
    // never hands back a partial position.
    page.clear();
    last.clear();
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ScopedQuery* end = query(SELECT_WEIGHT_SAMPLES_PAGE_END, "getArticleWeightsPage");
    ScopedQuery* select = query(SELECT_WEIGHT_SAMPLES_PAGE, "getArticleWeightsPage");
    if (end == nullptr || select == nullptr || !end->bindParameter(1, after) ||
        !end->bindParameter(2, std::max(0, rows - 1)) || !bindAndExecute(*end) || !end->getValue(0, 0, last))
    {
        SCO_LOG(kComponent, ERROR) << "Failed to get the end of a page of weights";
        last.clear();
        return false;
    }
    // Runs the statement to its end, so it holds no read lock meanwhile.
    std::string ignored;
    end->getValue(1, 0, ignored);
    // No barcode follows after: this is the end, returned as success with an empty page.
    if (last.empty())
    {
        return true;
    }
    // Bounds the page to (after, last] with the same CAST as the page end, so each barcode lands
    // on exactly one page.
    if (!select->bindParameter(1, timestamp) || !select->bindParameter(2, after) ||
        !select->bindParameter(3, last) || !bindAndExecute(*select))
    {
        SCO_LOG(kComponent, ERROR) << "Failed to get a page of weights";
        last.clear();
        return false;
    }
    for (int row = 0;; ++row)
    {
        std::string code;
        int weight = 0;
        if (!select->getValue(row, 0, code) || !select->getValue(row, 1, weight))
        {
            break;
        }
        page.emplace_back(std::move(code), weight);
    }
    return true;
}

// Inserts all given samples in one transaction, each stamped with the current local time instead
// of any original time; any failed insert rolls back the whole set. The calculator is not
// notified, and nothing is trimmed to the sample limit.
bool StatisticWeightDatabaseController::updateArticleWeights(const StatisticWeightList& weights)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!handlerReady("updateArticleWeights") || !m_handler->executeQuery("BEGIN"))
    {
        SCO_LOG(kComponent, WARNING) << "Failed to begin database transaction";
        return false;
    }
    if (updateArticleWeightsHelper(weights))
    {
        // A failed commit is followed by a rollback attempt and reports false.
        if (!m_handler->executeQuery("COMMIT"))
        {
            SCO_LOG(kComponent, WARNING) << "Failed to commit database transaction";
            m_handler->executeQuery("ROLLBACK");
            return false;
        }
        return true;
    }
    SCO_LOG(kComponent, WARNING) << "Failed to update weights, perform rollback";
    if (!m_handler->executeQuery("ROLLBACK"))
    {
        SCO_LOG(kComponent, WARNING) << "Failed to rollback database transaction";
    }
    return false;
}

// Stops at the first failed insert; the caller's rollback undoes the inserts before it.
bool StatisticWeightDatabaseController::updateArticleWeightsHelper(const StatisticWeightList& weights)
{
    ScopedQuery* insert = query(INSERT_WEIGHT_SAMPLE, "updateArticleWeights");
    if (insert == nullptr)
    {
        return false;
    }
    for (const auto& entry : weights)
    {
        for (int weight : entry.second)
        {
            if (!insert->bindParameter(1, entry.first) || !insert->bindParameter(2, weight) ||
                !insert->bindParameter(3, Time::getLocalTimestampString()) || !bindAndExecute(*insert))
            {
                SCO_LOG(kComponent, ERROR) << "Failed to insert new weight sample";
                return false;
            }
        }
    }
    return true;
}

// Writes the ranges even when the barcode has no samples left, unlike updateCalculatedWeightRange.
bool StatisticWeightDatabaseController::updateArticleWeightRange(const std::string& barcode,
                                                                 const WeightRangeList& ranges)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return updateArticleWeightRangeLocked(barcode, ranges);
}

// Takes ranges worked out from samples read earlier. When the barcode has no samples any more,
// nothing is written and true is returned. If reading the samples fails, the ranges are written
// anyway. m_mutex is recursive, so the nested lock in getArticleWeights does not block.
bool StatisticWeightDatabaseController::updateCalculatedWeightRange(const std::string& barcode,
                                                                    const WeightRangeList& ranges)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // A removal since the ranges were read took every sample with it.
    StatisticWeightList stored;
    if (getArticleWeights("", barcode, stored) && stored[barcode].empty())
    {
        SCO_LOG(kComponent, DEBUG) << "No samples left for barcode " << peerLogText(barcode) << ", no range written";
        return true;
    }
    return updateArticleWeightRangeLocked(barcode, ranges);
}

// Writes only ranges whose recalculate flag is set; each replaces the row with its id or adds a
// new row. The first failure stops the loop and returns false, and ranges already written stay,
// since no transaction is opened here. Min and max are not written; reads derive them again.
bool StatisticWeightDatabaseController::updateArticleWeightRangeLocked(const std::string& barcode,
                                                                       const WeightRangeList& ranges)
{
    for (const WeightRange& range : ranges)
    {
        if (!range.recalculate)
        {
            continue;
        }
        SCO_LOG(kComponent, INFO) << "Updating range with id=" << range.id;
        ScopedQuery* replace = query(REPLACE_WEIGHT_RANGE, "updateArticleWeightRange");
        if (replace == nullptr || !replace->bindParameter(1, range.id) || !replace->bindParameter(2, barcode) ||
            !replace->bindParameter(3, range.weight) || !replace->bindParameter(4, range.deviation) ||
            !replace->bindParameter(5, range.count) || !replace->bindParameter(6, range.timestamp) ||
            !bindAndExecute(*replace))
        {
            SCO_LOG(kComponent, ERROR) << "Failed to insert weight ranges";
            return false;
        }
        SCO_LOG(kComponent, DEBUG) << "Successfully inserted new range EAN=" << peerLogText(barcode) << " w=" << range.weight
                                   << " d=" << range.deviation << " c=" << range.count;
    }
    return true;
}

} // namespace sco
} // namespace zarn
