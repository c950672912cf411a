/*
 * Stores the weight ranges the POS sends per barcode in an SQL database reached through
 * DBBaseHandler. init must succeed first: it reads the file path and verbosity from configuration,
 * opens the database, creates the table and its two indexes when missing, and prepares one insert
 * and one delete statement. update then serialises callers on a mutex. It replaces a barcode's
 * rows inside one transaction, deleting them all and inserting one row per range, and rolls back
 * on any failure. Without a successful init, update logs and drops each request.
 */
#include "LibWeightDatabase/Source/WeightDatabasePOSWeightRangeController.h"

#include <sstream>

#include <boost/filesystem/path.hpp>

#include "LibConfiguration/Source/ConfigurationInterface.h"
#include "LibLogger/Source/LogText.h"
#include "LibLogger/Source/Logger.h"
#include "LibWeightDatabase/Source/DataFolderPath.h"
#include "LibSql/Source/DBBaseHandler.h"
#include "LibSql/Source/ScopedQuery.h"

namespace zarn {
namespace sco {

namespace {

const char* const kComponent = "WeightDatabasePOSWeightRangeController";

// One row per range, so a barcode has as many rows as its last non-empty update had ranges. The
// timestamp is filled by the database on insert.
const char* const kCreateTable = "CREATE TABLE IF NOT EXISTS weights_range ( \tid INTEGER PRIMARY KEY, \tbarcode TEXT "
                                 "NOT NULL, \tmin TEXT NOT NULL, \tmax TEXT NOT NULL, \ttimestamp DATETIME DEFAULT "
                                 "CURRENT_TIMESTAMP );";
// Serves the delete and lookups by barcode, which would otherwise scan the whole table.
const char* const kCreateBarcodeIndex = "CREATE INDEX IF NOT EXISTS range_barcode_idx ON weights_range (barcode);";
const char* const kCreateTimestampIndex =
    "CREATE INDEX IF NOT EXISTS range_timestamp_idx ON weights_range (timestamp);";
// Parameters are bound by position: 1 barcode, 2 min, 3 max.
const char* const kInsert = "INSERT INTO weights_range (barcode, min, max) VALUES (:barcode, :min, :max);";
const char* const kDelete = "DELETE FROM weights_range WHERE barcode=:barcode;";

} // namespace

// Used until setDataFolder, which must come before init to take effect.
WeightDatabasePOSWeightRangeController::WeightDatabasePOSWeightRangeController() : m_dataFolder("../dat") {}

WeightDatabasePOSWeightRangeController::~WeightDatabasePOSWeightRangeController()
{
    // The prepared statements are released before the handler that prepared them.
    m_queries.clear();
    m_handler.reset();
}

void WeightDatabasePOSWeightRangeController::setDataFolder(const std::string& folder)
{
    m_dataFolder = folder;
}

bool WeightDatabasePOSWeightRangeController::init(ConfigurationInterface* configuration)
{
    SCO_LOG(kComponent, INFO) << "Initialize POS weight range database";
    if (configuration == nullptr)
    {
        SCO_LOG(kComponent, ERROR) << "Configuration interface has not been initialized";
        return false;
    }
    m_config.m_connectionType = 1;
    // The configured path, or the default, is resolved against the data folder.
    m_config.m_databaseName = pathInDataFolder(
        m_dataFolder, configuration->getValue(ConfigurationKey("STORAGE", "POS_WEIGHT_RANGE_DB_PATH"),
                                              std::string("../dat/POS_weight_ranges.db")));
    // Any nonzero configured value turns verbose on.
    m_config.m_verbose = configuration->getValue(ConfigurationKey("STORAGE", "POS_WEIGHT_RANGE_DB_VERBOSE"), 0) != 0;
    m_config.m_numberOfThreads = 0;

    // A repeated init drops the old statements and connection before opening the new one.
    m_queries.clear();
    m_handler.reset();
    m_handler.reset(new DBBaseHandler(m_config));
    if (!m_handler->connectedToDatabase())
    {
        SCO_LOG(kComponent, ERROR) << "Failed to connect to the POS weight range database: " << m_config.m_databaseName;
        return false;
    }
    SCO_LOG(kComponent, INFO) << "Initialize POS weight range table";
    // The steps run in order, each with its own error text. On the first failure init returns
    // false with m_queries still empty, so every later update stops at its size check.
    const std::pair<const char*, const char*> schema[] = {
        {kCreateTable, "Failed to create table for the weight database range"},
        {kCreateBarcodeIndex, "Failed to create barcode index for the weight database range"},
        {kCreateTimestampIndex, "Failed to create timestamp index for the weight database range"}};
    for (const auto& step : schema)
    {
        ScopedQuery query(step.first, true);
        if (!m_handler->executeQuery(query))
        {
            SCO_LOG(kComponent, ERROR) << step.second;
            return false;
        }
    }
    // Exactly two entries, keyed by the enum; update relies on this count.
    m_queries[INSERT_POS_WEIGHT_RANGE].reset(new ScopedQuery(kInsert, true));
    m_queries[DELETE_POS_WEIGHT_RANGES].reset(new ScopedQuery(kDelete, true));
    // Stops at the first statement that fails to prepare and returns false.
    for (auto& entry : m_queries)
    {
        if (!m_handler->prepareQuery(*entry.second))
        {
            SCO_LOG(kComponent, ERROR) << "Failed to prepare query: " << entry.second->getFormattedQuery();
            return false;
        }
    }
    return true;
}

void WeightDatabasePOSWeightRangeController::update(const std::string& barcode,
                                                    const std::vector<WeightRangeMinMax>& ranges)
{
    // Checked before locking: an empty list never deletes a barcode's stored ranges.
    if (ranges.empty())
    {
        SCO_LOG(kComponent, INFO) << "Received request to update empty weight ranges for barcode: "
                                  << peerLogText(barcode) << ", ignore this request";
        return;
    }
    // Serialises updates, so two threads never bind the shared prepared statements or interleave
    // transactions at the same time.
    std::lock_guard<std::mutex> lock(m_mutex);
    std::ostringstream text;
    for (std::size_t i = 0; i < ranges.size(); ++i)
    {
        // Example: ranges {100,120} and {200,230} give "min: 100, max: 120, min: 200, max: 230".
        text << (i == 0 ? "" : ", ") << "min: " << ranges[i].min << ", max: " << ranges[i].max;
    }
    SCO_LOG(kComponent, INFO) << "Update barcode: " << peerLogText(barcode)
                              << " with POS weight ranges: " << text.str();
    // Catches an init that failed or never ran: both statements and the handler must exist.
    if (m_queries.size() != 2 || !m_handler)
    {
        SCO_LOG(kComponent, ERROR) << "Out of range exception caught when trying to update weight ranges for barcode: "
                                   << peerLogText(barcode);
        return;
    }
    // The delete and the inserts form one transaction: a reader never sees
    // the barcode half-updated and a failure keeps the old ranges.
    if (!m_handler->executeQuery("BEGIN"))
    {
        SCO_LOG(kComponent, ERROR) << "Failed to begin the update of weight ranges for barcode: "
                                   << peerLogText(barcode);
        return;
    }
    // A failed replace and a failed commit both end in the rollback below.
    if (replaceRanges(barcode, ranges))
    {
        if (m_handler->executeQuery("COMMIT"))
        {
            return;
        }
        SCO_LOG(kComponent, ERROR) << "Failed to commit weight ranges for barcode: " << peerLogText(barcode);
    }
    // Reached on any failure after BEGIN, so the delete and any inserts already run are undone.
    m_handler->executeQuery("ROLLBACK");
}

// Runs inside the caller's transaction and under its lock. It deletes every row of the barcode,
// then reuses the one prepared insert for each range, rebinding all three parameters each time. It
// returns false at the first bind or execute that fails and leaves the rollback to update.
bool WeightDatabasePOSWeightRangeController::replaceRanges(const std::string& barcode,
                                                           const std::vector<WeightRangeMinMax>& ranges)
{
    ScopedQuery& deleteQuery = *m_queries[DELETE_POS_WEIGHT_RANGES];
    ScopedQuery& insertQuery = *m_queries[INSERT_POS_WEIGHT_RANGE];
    if (!deleteQuery.bindParameter(1, barcode))
    {
        SCO_LOG(kComponent, ERROR) << "Failed to bind barcode: " << peerLogText(barcode)
                                   << " parameter for delete statement";
        return false;
    }
    SCO_LOG(kComponent, INFO) << "Execute delete";
    if (!m_handler->executeQuery(deleteQuery))
    {
        SCO_LOG(kComponent, ERROR) << "Failed to delete weight ranges for barcode: " << peerLogText(barcode);
        return false;
    }
    for (std::size_t i = 0; i < ranges.size(); ++i)
    {
        SCO_LOG(kComponent, INFO) << "Bind parameter insert nr. " << i;
        if (!insertQuery.bindParameter(1, barcode) || !insertQuery.bindParameter(2, static_cast<int>(ranges[i].min)) ||
            !insertQuery.bindParameter(3, static_cast<int>(ranges[i].max)))
        {
            SCO_LOG(kComponent, ERROR) << "Failed to bind parameters for insert statement";
            return false;
        }
        SCO_LOG(kComponent, INFO) << "Execute insert nr. " << i;
        if (!m_handler->executeQuery(insertQuery))
        {
            SCO_LOG(kComponent, ERROR) << "Failed to insert new POS weight range sample for barcode: "
                                       << peerLogText(barcode) << ", min: " << ranges[i].min
                                       << ", max: " << ranges[i].max;
            return false;
        }
    }
    return true;
}

} // namespace sco
} // namespace zarn
