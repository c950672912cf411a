// Cleaning, time stamps and backups of the statistic store.
#include <map>
#include <string>

#include "LibLogger/Source/Logger.h"
#include "LibSql/Source/DBBaseHandler.h"
#include "LibSql/Source/ScopedQuery.h"
#include "LibWeightDatabase/Source/StatisticDatabase/Common/StatisticWeightDatabaseController.h"

namespace zarn {
namespace sco {

namespace {
const char* const kComponent = "StatisticWeightDatabaseController";
}

// cleanAll chooses which of two prepared deletions runs. Both take the count limit as parameter 1
// and the time stamp as parameter 2, so the two statement texts built by init must keep that
// order. A null statement after a failed init, a failed bind and a failed run all end in the same
// ERROR and return false.
bool StatisticWeightDatabaseController::cleanWeightRanges(int count, const std::string& timestamp, bool cleanAll)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    SCO_LOG(kComponent, INFO) << "Delete ranges with count<" << count << " that are older than ts=" << timestamp
                              << " cleanAll=" << (cleanAll ? 1 : 0);
    ScopedQuery* statement = query(
        cleanAll ? DELETE_SMALL_OLD_WEIGHT_RANGES : DELETE_SUPERSEDED_SMALL_OLD_WEIGHT_RANGES, "cleanWeightRanges");
    if (statement == nullptr || !statement->bindParameter(1, count) || !statement->bindParameter(2, timestamp) ||
        !bindAndExecute(*statement))
    {
        SCO_LOG(kComponent, ERROR) << "Failed to delete weight ranges by time and count";
        return false;
    }
    return true;
}

// Trimming runs in two passes. The first statement lists each barcode whose sample count exceeds
// the limit, with that count. Then the second deletes, per barcode, the oldest count minus
// m_sampleLimit samples. For example, with a limit of 50 and a count of 53, the three oldest go.
// Both statements are fetched before anything runs, so a missing one fails before any row is
// deleted.
bool StatisticWeightDatabaseController::cleanWeightSamples()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    SCO_LOG(kComponent, INFO) << "Remove samples that are above count limit=" << m_sampleLimit;
    ScopedQuery* select = query(SELECT_BARCODES_OVER_SAMPLE_LIMIT, "cleanWeightSamples");
    ScopedQuery* trim = query(DELETE_OLDEST_WEIGHT_SAMPLES, "cleanWeightSamples");
    if (select == nullptr || trim == nullptr || !bindAndExecute(*select))
    {
        SCO_LOG(kComponent, ERROR) << "Failed to select barcodes with exceeded sample limits";
        return false;
    }
    // Every row of the selection is read into this map before the first delete runs. If a barcode
    // comes twice, its last count wins.
    std::map<std::string, int> over;
    int row = 0;
    // The loop ends at the first row where either value cannot be read. The end of the result and
    // a failed read look the same here.
    for (;; ++row)
    {
        std::string barcode;
        int count = 0;
        if (!select->getValue(row, 0, barcode) || !select->getValue(row, 1, count))
        {
            break;
        }
        over[barcode] = count;
    }
    // row is the number of rows read, so it is zero when no barcode is over the limit.
    SCO_LOG(kComponent, INFO) << "No more posts when reading row=" << row;
    bool result = true;
    for (const auto& entry : over)
    {
        SCO_LOG(kComponent, TRACE) << "Exceeded sample limit. Barcode=" << entry.first << " count=" << entry.second;
        // A barcode that fails to trim does not stop the others. The method goes on and only
        // reports false at the end.
        if (!trim->bindParameter(1, entry.first) || !trim->bindParameter(2, entry.second - m_sampleLimit) ||
            !bindAndExecute(*trim))
        {
            SCO_LOG(kComponent, ERROR) << "Failed to delete oldest sample(s) for barcode";
            result = false;
        }
    }
    return result;
}

// The time stamp is the statement's only parameter. Like the other cleaners, a missing statement
// and a failed bind or run give the same ERROR and false.
bool StatisticWeightDatabaseController::cleanOutOfRangeSamples(const std::string& timestamp)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    SCO_LOG(kComponent, INFO) << "Delete out of range samples that are older than ts=" << timestamp;
    ScopedQuery* statement = query(DELETE_OUT_OF_RANGE_SAMPLES_BEFORE, "cleanOutOfRangeSamples");
    if (statement == nullptr || !statement->bindParameter(1, timestamp) || !bindAndExecute(*statement))
    {
        SCO_LOG(kComponent, ERROR) << "Failed to delete out of range samples by time";
        return false;
    }
    return true;
}

// Writes the time stamp through a replace statement keyed by the type's int value (parameter 1),
// with the time stamp as parameter 2. A failure is only logged, so the caller cannot tell that the
// stamp was not stored.
void StatisticWeightDatabaseController::setLastBackupTimestamp(LastTimestampType type, const std::string& timestamp)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    SCO_LOG(kComponent, INFO) << "Set last successful backup timestamp: " << timestamp;
    ScopedQuery* statement = query(REPLACE_LAST_BACKUP, "setLastBackupTimestamp");
    if (statement == nullptr || !statement->bindParameter(1, static_cast<int>(type)) ||
        !statement->bindParameter(2, timestamp) || !bindAndExecute(*statement))
    {
        SCO_LOG(kComponent, ERROR) << "Failed to insert last backup timestamp: " << timestamp;
    }
}

void StatisticWeightDatabaseController::setLastSynchronizationTimestamp(LastTimestampType type,
                                                                        const std::string& timestamp)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    SCO_LOG(kComponent, INFO) << "Set last successful synchronization timestamp: " << timestamp;
    ScopedQuery* statement = query(REPLACE_LAST_SYNCHRONIZATION, "setLastSynchronizationTimestamp");
    if (statement == nullptr || !statement->bindParameter(1, static_cast<int>(type)) ||
        !statement->bindParameter(2, timestamp) || !bindAndExecute(*statement))
    {
        SCO_LOG(kComponent, ERROR) << "Failed to insert last synchronization timestamp: " << timestamp;
    }
}

// Starts from kNoTimestamp and keeps it on any failure: no statement, a failed bind or run, or no
// row for the type. That case logs a WARNING rather than an ERROR. Only column 0 of the first row
// is taken.
std::string StatisticWeightDatabaseController::getLastBackupTimestamp(LastTimestampType type)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::string result = kNoTimestamp;
    std::string read;
    ScopedQuery* statement = query(SELECT_LAST_BACKUP, "getLastBackupTimestamp");
    if (statement != nullptr && statement->bindParameter(1, static_cast<int>(type)) && bindAndExecute(*statement) &&
        statement->getValue(0, 0, read))
    {
        result = read;
        statement->getValue(1, 0, read); // runs the statement to its end
        SCO_LOG(kComponent, INFO) << "Get last backup timestamp: " << result;
    }
    else
    {
        SCO_LOG(kComponent, WARNING) << "Failed to select last backup timestamp using default: " << result;
    }
    return result;
}

// Same steps as getLastBackupTimestamp, against the synchronization statement. The second getValue
// again runs the statement to its end, and its result is ignored.
std::string StatisticWeightDatabaseController::getLastSynchronizationTimestamp(LastTimestampType type)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::string result = kNoTimestamp;
    std::string read;
    ScopedQuery* statement = query(SELECT_LAST_SYNCHRONIZATION, "getLastSynchronizationTimestamp");
    if (statement != nullptr && statement->bindParameter(1, static_cast<int>(type)) && bindAndExecute(*statement) &&
        statement->getValue(0, 0, read))
    {
        result = read;
        statement->getValue(1, 0, read);
        SCO_LOG(kComponent, INFO) << "Get last synchronization timestamp: " << result;
    }
    else
    {
        SCO_LOG(kComponent, WARNING) << "Failed to select last synchronization timestamp using default: " << result;
    }
    return result;
}

bool StatisticWeightDatabaseController::createDatabaseBackup()
{
    // Under the store's lock: no statement runs and no transaction is open
    // while the file is checked, copied or restored. The SQL layer compiles
    // the kept statements again after a restore.
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // handlerReady logs the ERROR itself, and the handler is not touched when it fails.
    if (!handlerReady("createDatabaseBackup"))
    {
        return false;
    }
    return m_handler->createDatabaseBackup();
}

} // namespace sco
} // namespace zarn
