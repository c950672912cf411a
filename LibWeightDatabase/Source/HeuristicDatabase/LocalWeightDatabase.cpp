/*
 * Keeps one row per barcode in an SQLite file (running weight, deviation and sample count) and
 * folds each new measurement into that row through WeightStorageAlgorithms. init builds the file
 * names, then either restores a damaged file from its ".bak" copy or moves it aside, and then
 * opens the connection, creates the schema and prepares four statements. A file that is busy at
 * start is left closed, and every later locked operation calls ensureOpenLocked to try the open
 * again. All statement use happens under m_mutex, and each statement is reset after stepping.
 * backup stamps the version row and then copies the live database into the ".bak" file. restore
 * copies a non-empty, sound ".bak" file with the right columns over the live database and then
 * stamps it.
 */
#include "LibWeightDatabase/Source/HeuristicDatabase/LocalWeightDatabase.h"

#include <unistd.h>

#include <cerrno>
#include <set>

#include <boost/filesystem.hpp>
#include <sqlite3.h>

#include "LibLogger/Source/LogText.h"
#include "LibLogger/Source/Logger.h"
#include "LibSql/Source/SQLite3/SQLite3Database.h"
#include "LibUtilities/Source/Time.h"
#include "LibWeightDatabase/Source/HeuristicDatabase/WeightStorageAlgorithms.h"

namespace zarn {
namespace sco {
namespace weightDatabase {

namespace {

// Tag used on every log line of this file.
const char* const kComponent = "LocalWeightDatabase";

// The barcode is the primary key, so write_command's INSERT OR REPLACE overwrites the single row a
// barcode can have instead of adding a second one.
const char* const init_command_1 = "CREATE TABLE IF NOT EXISTS weights ( barcode TEXT PRIMARY KEY NOT NULL, weight "
                                   "REAL NOT NULL, deviation REAL NOT NULL, number INTEGER NOT NULL );";
const char* const init_command_2 =
    "CREATE TABLE IF NOT EXISTS version ( machine TEXT PRIMARY KEY NOT NULL, time TEXT NOT NULL )";
const char* const init_command_3 = "CREATE INDEX IF NOT EXISTS weights_barcode_idx ON weights (barcode);";
const char* const read_command = "SELECT weight,deviation,number FROM weights WHERE barcode=:barcode";
const char* const write_command = "INSERT OR REPLACE INTO weights (barcode,weight,deviation,number) VALUES "
                                  "(:barcode,:weight,:deviation,:number)";
const char* const delete_command = "DELETE FROM weights WHERE barcode=:barcode";
// One version row per machine name, holding SQLite's local time of the last stamp; INSERT OR
// REPLACE keeps only the newest stamp of each machine.
const char* const version_command =
    "INSERT OR REPLACE INTO version (machine,time) VALUES ( :machine, datetime('now', 'localtime') )";
// Run only on the fetched ".bak" connection, to decide whether a restore is worth doing.
const char* const nbr_of_barcodes_command = "SELECT COUNT(*) AS Total FROM weights";

// Result of checkFile: Sound means the check ran and passed, and Damaged means the check ran and
// found corruption.
enum class FileState
{
    Sound,
    Damaged,
    // The check could not run (busy, locked, unreadable): nothing is known.
    Unchecked
};

// The SQL layer's integrity check on a file of its own connection.
FileState checkFile(const std::string& path)
{
    // A missing path or a directory counts as Unchecked, not Damaged, so repairDamagedFile never
    // replaces a file it could not inspect.
    boost::system::error_code ec;
    if (!boost::filesystem::is_regular_file(path, ec))
    {
        return FileState::Unchecked;
    }
    SQLite3Database database(path);
    if (!database.openDatabase())
    {
        return FileState::Unchecked;
    }
    bool corrupt = false;
    // A false return means the check itself could not run; corrupt carries the verdict only when
    // the check did run.
    if (!database.performSelfCheck(corrupt))
    {
        return FileState::Unchecked;
    }
    return corrupt ? FileState::Damaged : FileState::Sound;
}

bool isBusyCode(int code)
{
    // Extended result codes keep the primary code in their low 8 bits, so masking lets variants
    // such as SQLITE_BUSY_RECOVERY count as busy.
    const int primary = code & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

// The hot paths skip building lines the report level drops.
bool reported(Logger::Level level)
{
    return level >= Logger::getReportLevel();
}

// sqlite3_open can leave the handle null, and then there is no connection to ask for a message.
std::string errorText(sqlite3* connection)
{
    return connection != nullptr ? sqlite3_errmsg(connection) : "no database";
}

} // namespace

// All statements start null; a null m_versionStatement is what ensureOpenLocked reads as "not
// open".
LocalWeightDatabase::LocalWeightDatabase(WeightStorageAlgorithms& algorithms)
    : m_algorithms(algorithms)
    , m_dataFolder("../dat")
    , m_connection(nullptr)
    , m_readStatement(nullptr)
    , m_writeStatement(nullptr)
    , m_deleteStatement(nullptr)
    , m_versionStatement(nullptr)
    , m_countStatement(nullptr)
{
}

LocalWeightDatabase::~LocalWeightDatabase()
{
    SCO_LOG(kComponent, DEBUG) << "Destructor";
    // closeDatabase takes m_mutex, so destruction waits for an operation that is still running.
    closeDatabase();
    SCO_LOG(kComponent, DEBUG) << "Destructor finished";
}

void LocalWeightDatabase::setDataFolder(const std::string& folder)
{
    m_dataFolder = folder;
}

bool LocalWeightDatabase::init(bool useTestDataBase)
{
    SCO_LOG(kComponent, INFO) << "m_useTestDataBase=" << (useTestDataBase ? 1 : 0);
    // Example: with the default folder and no test mode, this gives "../dat/weights.db", and the
    // backup name becomes "../dat/weights.db.bak".
    m_fileName = (boost::filesystem::path(m_dataFolder) / (useTestDataBase ? "weights_test.db" : "weights.db")).string();
    m_backupName = m_fileName + ".bak";
    // Runs before this object opens its connection, so the file can be overwritten or renamed
    // without a handle of ours on it.
    repairDamagedFile();
    std::lock_guard<std::mutex> lock(m_mutex);
    int code = SQLITE_OK;
    if (openLocked(code))
    {
        return true;
    }
    // Releases whatever the failed open left behind (a handle, or the statements already prepared)
    // and leaves m_versionStatement null, so that ensureOpenLocked retries later.
    closeLocked();
    if (isBusyCode(code))
    {
        // Another process holds the file: every later use tries the open again.
        SCO_LOG(kComponent, WARNING) << "Weight database " << m_fileName
                                     << " is busy, it is opened on its first use once it is free";
        // A busy file still counts as a successful init.
        return true;
    }
    // m_fileName stays set, so ensureOpenLocked still retries on every later use even after this
    // failure.
    return false;
}

void LocalWeightDatabase::repairDamagedFile()
{
    boost::system::error_code ec;
    // No file yet: sqlite3_open creates an empty one later.
    if (!boost::filesystem::exists(m_fileName, ec))
    {
        return;
    }
    const FileState state = checkFile(m_fileName);
    if (state == FileState::Sound)
    {
        return;
    }
    if (state == FileState::Unchecked)
    {
        // Busy is not damaged: the file holds the newest weights.
        SCO_LOG(kComponent, WARNING) << "Weight database " << m_fileName
                                     << " could not be checked (busy, locked or unreadable), it is kept as it is";
        return;
    }
    // A damaged file is replaced by the backup only if the backup passes its own check; a failed
    // copy falls through to the rename below.
    if (checkFile(m_backupName) == FileState::Sound)
    {
        boost::filesystem::copy_file(m_backupName, m_fileName, boost::filesystem::copy_option::overwrite_if_exists,
                                     ec);
        if (!ec)
        {
            SCO_LOG(kComponent, ERROR) << "Weight database " << m_fileName
                                       << " failed the integrity check and was replaced by " << m_backupName;
            return;
        }
    }
    // The damaged file is moved aside under a timestamped name, so the open that follows creates a
    // fresh, empty database at m_fileName.
    const std::string kept = m_fileName + "." + Time::getLocalTimestampString() + ".damaged";
    boost::filesystem::rename(m_fileName, kept, ec);
    SCO_LOG(kComponent, ERROR) << "Weight database " << m_fileName
                               << " failed the integrity check and no sound backup exists; kept as " << kept
                               << ", starting a new one" << (ec ? " (rename failed: " + ec.message() + ")" : "");
    // If the rename failed, the damaged file is deleted instead, so that the open does not reuse
    // it.
    if (ec)
    {
        boost::filesystem::remove(m_fileName, ec);
    }
}

bool LocalWeightDatabase::openLocked(int& code) const
{
    SCO_LOG(kComponent, TRACE) << "Open weight database " << m_fileName;
    // sqlite3_open creates the file if it is missing, and it may hand back a handle even on
    // failure, which is why callers run closeLocked after a false return.
    code = sqlite3_open(m_fileName.c_str(), &m_connection);
    if (code != SQLITE_OK)
    {
        SCO_LOG(kComponent, ERROR) << "Failed to open weight database " << m_fileName << " error: " << code << " - "
                                   << errorText(m_connection);
        return false;
    }
    SCO_LOG(kComponent, TRACE) << "Check weight database " << m_fileName;
    // The schema commands run in order, and each failure text sits at the same index as its
    // command.
    const char* const commands[] = {init_command_1, init_command_2, init_command_3};
    const char* const failures[] = {"Failed to init weight database ", "Failed to check weight database ",
                                    "Failed to init weight database index "};
    for (int i = 0; i < 3; ++i)
    {
        code = sqlite3_exec(m_connection, commands[i], nullptr, nullptr, nullptr);
        if (code != SQLITE_OK)
        {
            SCO_LOG(kComponent, ERROR) << failures[i] << m_fileName << " error: " << code << " - "
                                       << errorText(m_connection);
            return false;
        }
    }
    SCO_LOG(kComponent, TRACE) << "Prepare database commands";
    const char* const texts[] = {read_command, write_command, delete_command, version_command};
    // Pointers to the member fields let one loop fill every statement; the count statement is not
    // prepared here because it runs on the other file.
    sqlite3_stmt** const fields[] = {&m_readStatement, &m_writeStatement, &m_deleteStatement, &m_versionStatement};
    for (int i = 0; i < 4; ++i)
    {
        code = sqlite3_prepare_v2(m_connection, texts[i], -1, fields[i], nullptr);
        if (code != SQLITE_OK)
        {
            SCO_LOG(kComponent, ERROR) << "Failed to prepare database command " << texts[i] << " : " << code << " - "
                                       << errorText(m_connection);
            // The statements prepared earlier stay set; the caller's closeLocked finalizes them.
            sqlite3_finalize(*fields[i]);
            *fields[i] = nullptr;
            return false;
        }
    }
    return true;
}

bool LocalWeightDatabase::ensureOpenLocked() const
{
    // m_versionStatement is prepared last, so a non-null value means the whole open succeeded.
    if (m_versionStatement != nullptr)
    {
        return true;
    }
    // Before init there is no file name, so there is nothing to open.
    if (m_fileName.empty())
    {
        return false;
    }
    int code = SQLITE_OK;
    if (openLocked(code))
    {
        return true;
    }
    closeLocked();
    return false;
}

void LocalWeightDatabase::closeDatabase()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    closeLocked();
}

void LocalWeightDatabase::closeLocked() const
{
    // sqlite3_finalize and sqlite3_close both accept null, so this also works on a partly opened
    // or already closed state.
    sqlite3_finalize(m_readStatement);
    sqlite3_finalize(m_writeStatement);
    sqlite3_finalize(m_deleteStatement);
    sqlite3_finalize(m_versionStatement);
    sqlite3_close(m_connection);
    m_readStatement = nullptr;
    m_writeStatement = nullptr;
    m_deleteStatement = nullptr;
    m_versionStatement = nullptr;
    m_connection = nullptr;
}

bool LocalWeightDatabase::readDatabaseLocked(const std::string& barcode, float& weight, float& deviation,
                                             int& number, bool& failed) const
{
    // failed is cleared only when the step returns a row or a clean "no row". An open, bind or
    // step error leaves it true, so that update can tell a new barcode from a read error.
    failed = true;
    if (!ensureOpenLocked())
    {
        SCO_LOG(kComponent, ERROR) << "Weight database is not open, cannot read " << peerLogText(barcode);
        return false;
    }
    // Reset and clear before binding, in case an earlier use left the statement stepped or bound.
    sqlite3_reset(m_readStatement);
    sqlite3_clear_bindings(m_readStatement);
    // SQLITE_STATIC means SQLite does not copy the text; barcode outlives the step, and the
    // bindings are cleared before returning.
    int rc = sqlite3_bind_text(m_readStatement, 1, barcode.c_str(), -1, SQLITE_STATIC);
    if (rc != SQLITE_OK)
    {
        SCO_LOG(kComponent, ERROR) << "Failed to bind parameter " << peerLogText(barcode) << " : " << rc << " - "
                                   << errorText(m_connection);
        return false;
    }
    rc = sqlite3_step(m_readStatement);
    bool found = false;
    if (rc == SQLITE_ROW)
    {
        // Stored as REAL and narrowed to float for the algorithms.
        weight = static_cast<float>(sqlite3_column_double(m_readStatement, 0));
        deviation = static_cast<float>(sqlite3_column_double(m_readStatement, 1));
        number = sqlite3_column_int(m_readStatement, 2);
        failed = false;
        found = true;
    }
    else if (rc == SQLITE_DONE)
    {
        if (reported(Logger::TRACE))
        {
            SCO_LOG(kComponent, TRACE) << "No weight results available for barcode: " << peerLogText(barcode);
        }
        failed = false;
    }
    else
    {
        SCO_LOG(kComponent, ERROR) << "sqlite3_step failed " << peerLogText(barcode) << " : " << rc << " - "
                                   << errorText(m_connection);
    }
    // No read transaction may stay open (a restore copies into this connection).
    sqlite3_reset(m_readStatement);
    sqlite3_clear_bindings(m_readStatement);
    // The outcomes are: a row gives found true and failed false; no row gives both false; an error
    // gives found false and failed true.
    return found;
}

bool LocalWeightDatabase::writeDatabaseLocked(const std::string& barcode, float weight, float deviation, int number)
{
    if (!ensureOpenLocked())
    {
        SCO_LOG(kComponent, ERROR) << "Weight database is not open, cannot write " << peerLogText(barcode);
        return false;
    }
    sqlite3_reset(m_writeStatement);
    sqlite3_clear_bindings(m_writeStatement);
    int rc = sqlite3_bind_text(m_writeStatement, 1, barcode.c_str(), -1, SQLITE_STATIC);
    if (rc != SQLITE_OK)
    {
        SCO_LOG(kComponent, ERROR) << "Failed to bind parameter 1 " << peerLogText(barcode) << " : " << rc << " - "
                                   << errorText(m_connection);
        return false;
    }
    rc = sqlite3_bind_double(m_writeStatement, 2, weight);
    if (rc != SQLITE_OK)
    {
        SCO_LOG(kComponent, ERROR) << "Failed to bind parameter 2 " << weight << " : " << rc << " - "
                                   << errorText(m_connection);
        return false;
    }
    rc = sqlite3_bind_double(m_writeStatement, 3, deviation);
    if (rc != SQLITE_OK)
    {
        SCO_LOG(kComponent, ERROR) << "Failed to bind parameter 3 " << deviation << " : " << rc << " - "
                                   << errorText(m_connection);
        return false;
    }
    rc = sqlite3_bind_int(m_writeStatement, 4, number);
    if (rc != SQLITE_OK)
    {
        SCO_LOG(kComponent, ERROR) << "Failed to bind parameter 4 " << number << " : " << rc << " - "
                                   << errorText(m_connection);
        return false;
    }
    // The reset comes right after the step, before the result is checked, so the statement is
    // released on the error path too.
    rc = sqlite3_step(m_writeStatement);
    sqlite3_reset(m_writeStatement);
    sqlite3_clear_bindings(m_writeStatement);
    if (rc != SQLITE_DONE)
    {
        SCO_LOG(kComponent, ERROR) << "sqlite3_step failed " << peerLogText(barcode) << " : " << rc << " - "
                                   << errorText(m_connection);
        return false;
    }
    return true;
}

// Reads under the lock, then converts the values outside it.
bool LocalWeightDatabase::get(const std::string& barcode, int& weight, int& deviation) const
{
    float mean = 0;
    float spread = 0;
    int number = 0;
    bool failed = false;
    bool found;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        found = readDatabaseLocked(barcode, mean, spread, number, failed);
    }
    if (found)
    {
        // Turns the stored float mean, spread and count into the integers handed out.
        m_algorithms.get(mean, spread, number, weight, deviation);
        if (reported(Logger::INFO))
        {
            SCO_LOG(kComponent, INFO) << "Stored article (" << peerLogText(barcode) << "), returning weight " << weight
                                      << ", deviation " << deviation;
        }
    }
    else
    {
        // An unknown barcode and a read error both end here, with weight 0 and deviation 0.
        weight = 0;
        deviation = 0;
        if (reported(Logger::INFO))
        {
            SCO_LOG(kComponent, INFO) << "New article (" << peerLogText(barcode) << "), returning weight " << 0 << ", deviation "
                                      << 0;
        }
    }
    // get never reports failure: a missing article is given as weight 0, deviation 0.
    return true;
}

void LocalWeightDatabase::update(const std::string& barcode, int weight)
{
    // Read, fold and write form one step, so concurrent updates of one
    // barcode are all folded in.
    std::lock_guard<std::mutex> lock(m_mutex);
    float mean = 0;
    float spread = 0;
    int number = 0;
    bool failed = false;
    const bool found = readDatabaseLocked(barcode, mean, spread, number, failed);
    // Folding a new weight into zeros after a read error would overwrite the stored row, so the
    // measurement is dropped instead.
    if (failed)
    {
        SCO_LOG(kComponent, ERROR) << "Error reading article " << peerLogText(barcode) << ", weight " << weight
                                   << " is not stored";
        return;
    }
    if (reported(Logger::TRACE))
    {
        SCO_LOG(kComponent, TRACE) << (found ? "Updating article weight " : "New article, adding weight ") << weight;
    }
    // Folds weight into mean, spread and number in place; for a new barcode all three start at 0.
    m_algorithms.update(weight, mean, spread, number);
    if (!writeDatabaseLocked(barcode, mean, spread, number))
    {
        SCO_LOG(kComponent, ERROR) << "Error adding new article weight " << weight;
    }
}

// Each element takes and releases the lock on its own, so other callers can interleave between
// elements, and a failed element is only logged.
void LocalWeightDatabase::updateBulk(std::vector<std::pair<std::string, int>> weights)
{
    for (const auto& pair : weights)
    {
        update(pair.first, pair.second);
    }
}

// Deleting a barcode that has no row still steps to SQLITE_DONE, so it returns true.
bool LocalWeightDatabase::deleteDatabase(const std::string& barcode)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!ensureOpenLocked())
    {
        SCO_LOG(kComponent, ERROR) << "Weight database is not open, cannot delete " << peerLogText(barcode);
        return false;
    }
    sqlite3_reset(m_deleteStatement);
    sqlite3_clear_bindings(m_deleteStatement);
    int rc = sqlite3_bind_text(m_deleteStatement, 1, barcode.c_str(), -1, SQLITE_STATIC);
    if (rc != SQLITE_OK)
    {
        SCO_LOG(kComponent, ERROR) << "Failed to bind parameter " << peerLogText(barcode) << " : " << rc << " - "
                                   << errorText(m_connection);
        return false;
    }
    rc = sqlite3_step(m_deleteStatement);
    sqlite3_reset(m_deleteStatement);
    sqlite3_clear_bindings(m_deleteStatement);
    if (rc != SQLITE_DONE)
    {
        SCO_LOG(kComponent, ERROR) << "sqlite3_step failed " << peerLogText(barcode) << " : " << rc << " - "
                                   << errorText(m_connection);
        return false;
    }
    return true;
}

bool LocalWeightDatabase::remove(const std::string& barcode)
{
    SCO_LOG(kComponent, INFO) << "Deleting article " << peerLogText(barcode);
    if (!deleteDatabase(barcode))
    {
        SCO_LOG(kComponent, ERROR) << "Error deleting article " << peerLogText(barcode);
        return false;
    }
    return true;
}

bool LocalWeightDatabase::versionDatabase()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string machine;
    // The buffer is zeroed and one byte is held back, so the name stays terminated even if
    // gethostname truncates it.
    char buffer[1024] = {0};
    if (gethostname(buffer, sizeof(buffer) - 1) != 0)
    {
        // The version is still written, keyed by an empty machine name.
        SCO_LOG(kComponent, ERROR) << "Error while getting host name : system:" << errno;
    }
    else
    {
        machine = buffer;
    }
    if (!ensureOpenLocked())
    {
        SCO_LOG(kComponent, ERROR) << "Weight database is not open, cannot write the version";
        return false;
    }
    sqlite3_reset(m_versionStatement);
    sqlite3_clear_bindings(m_versionStatement);
    // machine lives until the step below has finished, which SQLITE_STATIC requires.
    int rc = sqlite3_bind_text(m_versionStatement, 1, machine.c_str(), -1, SQLITE_STATIC);
    if (rc != SQLITE_OK)
    {
        SCO_LOG(kComponent, ERROR) << "Failed to bind parameter 1 : " << rc << " - " << errorText(m_connection);
        return false;
    }
    rc = sqlite3_step(m_versionStatement);
    sqlite3_reset(m_versionStatement);
    sqlite3_clear_bindings(m_versionStatement);
    if (rc != SQLITE_DONE)
    {
        SCO_LOG(kComponent, ERROR) << "sqlite3_step failed : " << rc << " - " << errorText(m_connection);
        return false;
    }
    return true;
}

// connection is the opened fetched file, while checkFile inspects m_backupName on a connection of
// its own.
bool LocalWeightDatabase::backupHoldsWeights(sqlite3* connection)
{
    // A fetched file must be sound and carry the columns of this store.
    if (checkFile(m_backupName) != FileState::Sound)
    {
        SCO_LOG(kComponent, ERROR) << "Fetched weight database " << m_backupName
                                   << " failed the integrity check";
        return false;
    }
    sqlite3_stmt* statement = nullptr;
    std::set<std::string> columns;
    // table_info returns one row per column with the name in column 1. A missing table, or a
    // failed prepare, leaves columns empty, so the first check below fails.
    if (sqlite3_prepare_v2(connection, "PRAGMA table_info(weights)", -1, &statement, nullptr) == SQLITE_OK)
    {
        while (sqlite3_step(statement) == SQLITE_ROW)
        {
            const unsigned char* name = sqlite3_column_text(statement, 1);
            if (name != nullptr)
            {
                columns.insert(reinterpret_cast<const char*>(name));
            }
        }
    }
    sqlite3_finalize(statement);
    for (const char* column : {"barcode", "weight", "deviation", "number"})
    {
        if (columns.count(column) == 0)
        {
            SCO_LOG(kComponent, ERROR) << "Fetched weight database " << m_backupName << " has no weights."
                                       << column << " column";
            return false;
        }
    }
    return true;
}

// With fromBackup false the live database is copied into ".bak" (backup); with true, ".bak" is
// copied over the live database after the checks (restore). The whole copy holds m_mutex, so no
// other statement runs on m_connection meanwhile.
bool LocalWeightDatabase::copyDatabase(bool fromBackup)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!ensureOpenLocked())
    {
        SCO_LOG(kComponent, ERROR) << "Weight database is not open, cannot copy " << m_backupName;
        return false;
    }
    SCO_LOG(kComponent, TRACE) << "Open weight database backup " << m_backupName;
    if (fromBackup)
    {
        boost::system::error_code ec;
        // For a restore the file must already exist, because sqlite3_open would otherwise create
        // an empty one.
        if (!boost::filesystem::is_regular_file(m_backupName, ec))
        {
            SCO_LOG(kComponent, ERROR) << "Failed to prepare database command " << nbr_of_barcodes_command
                                       << " : no file " << m_backupName;
            return false;
        }
    }
    sqlite3* other = nullptr;
    // In the backup direction this creates ".bak" if it is absent.
    int rc = sqlite3_open(m_backupName.c_str(), &other);
    if (rc != SQLITE_OK)
    {
        SCO_LOG(kComponent, ERROR) << "Failed to open weight database backup " << m_backupName << " error: " << rc
                                   << " - " << errorText(other);
        // Closed even after a failed open, because sqlite3_open may still hand back a handle.
        sqlite3_close(other);
        return false;
    }
    sqlite3* source = m_connection;
    sqlite3* destination = other;
    if (fromBackup)
    {
        // Prepared on the fetched connection, and finalized again before every return below.
        rc = sqlite3_prepare_v2(other, nbr_of_barcodes_command, -1, &m_countStatement, nullptr);
        if (rc != SQLITE_OK)
        {
            SCO_LOG(kComponent, ERROR) << "Failed to prepare database command " << nbr_of_barcodes_command << " : "
                                       << rc << " - " << errorText(other);
            sqlite3_finalize(m_countStatement);
            m_countStatement = nullptr;
            sqlite3_close(other);
            return false;
        }
        rc = sqlite3_step(m_countStatement);
        if (rc != SQLITE_ROW)
        {
            SCO_LOG(kComponent, ERROR) << "sqlite3_step failed : " << rc << " - " << errorText(other);
            sqlite3_finalize(m_countStatement);
            m_countStatement = nullptr;
            sqlite3_close(other);
            return false;
        }
        const int count = sqlite3_column_int(m_countStatement, 0);
        sqlite3_finalize(m_countStatement);
        m_countStatement = nullptr;
        SCO_LOG(kComponent, DEBUG) << "Nbr of articels in the fetched weight database is: " << count;
        // An empty fetched file leaves local weights untouched and counts as success; restore then
        // still writes the version stamp.
        if (count <= 0)
        {
            SCO_LOG(kComponent, INFO) << "Fetched database is ignored since it is empty";
            sqlite3_close(other);
            return true;
        }
        if (!backupHoldsWeights(other))
        {
            sqlite3_close(other);
            return false;
        }
        source = other;
        destination = m_connection;
    }
    // Copies the whole "main" database from source to destination.
    sqlite3_backup* copy = sqlite3_backup_init(destination, "main", source, "main");
    if (copy == nullptr)
    {
        SCO_LOG(kComponent, ERROR) << "Failed to create backup object";
        sqlite3_close(other);
        return false;
    }
    // -1 copies every page in one step, and only SQLITE_DONE means the copy is complete; busy or
    // locked codes count as failure.
    rc = sqlite3_backup_step(copy, -1);
    // finish releases the backup object whatever the outcome, and the step's code alone decides
    // the result.
    sqlite3_backup_finish(copy);
    sqlite3_close(other);
    if (rc != SQLITE_DONE)
    {
        SCO_LOG(kComponent, ERROR) << "Failed to backup weight database to " << m_backupName << " error: " << rc;
        return false;
    }
    return true;
}

bool LocalWeightDatabase::backup()
{
    SCO_LOG(kComponent, INFO) << "Backing up local database";
    // The stamp is written before the copy, so the ".bak" file carries this station's latest time.
    if (!versionDatabase())
    {
        SCO_LOG(kComponent, ERROR) << "Error adding version before backing up local database";
        return false;
    }
    if (!copyDatabase(false))
    {
        SCO_LOG(kComponent, ERROR) << "Error backing up local database";
        return false;
    }
    SCO_LOG(kComponent, INFO) << "Database successfully backed up";
    return true;
}

bool LocalWeightDatabase::restore()
{
    SCO_LOG(kComponent, INFO) << "Restoring local database";
    // The copy comes first and the stamp second, so the restored data also carries this station's
    // stamp.
    if (!copyDatabase(true))
    {
        SCO_LOG(kComponent, ERROR) << "Error restoring local database";
        return false;
    }
    if (!versionDatabase())
    {
        SCO_LOG(kComponent, ERROR) << "Error adding version after restoring database";
        return false;
    }
    SCO_LOG(kComponent, INFO) << "Database successfully restored";
    return true;
}

} // namespace weightDatabase
} // namespace sco
} // namespace zarn
