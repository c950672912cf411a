/*
 * createDatabaseBackup picks a monthly, weekly or daily copy from the current time stamp and
 * passes a filled BackupConfiguration to createDatabaseBackupWithTag. That method checks disk
 * space, integrity and that no transaction is open, then copies the live file into a temporary
 * file through the SQLite backup API. It trims the catalogue by total size and then the copies of
 * its tag by count, and renames the copy into place. loadDatabaseBackup closes the connection,
 * tries the copies from newest to oldest, and reopens the connection on every path. The clock and
 * free-space query can be replaced through setters.
 */
#include "LibSql/Source/SQLite3/SQLite3Database.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>

#include <boost/filesystem.hpp>

#include "LibLogger/Source/Logger.h"
#include "LibSql/Source/DBBaseHandlerConfig.h"
#include "LibUtilities/Source/Time.h"

// The backup operations of the SQLite connection: dated copies beside the
// database file, and the restore of a corrupt file from the newest sound copy.

namespace zarn {
namespace sco {

namespace fs = boost::filesystem;

namespace {

const char* const kComponent = "SQLite3Database";
// Bytes in one MiB (1024 * 1024). Sizes are divided by it and truncated to whole MiB.
const uint64_t kBytesPerMB = 1048576;
// "_YYYYMMDD_HHMMSS_TAG" between the database's base name and ".db".
const size_t kSuffixLength = 20;
// The 20-character suffix plus ".db".
const size_t kSuffixAndExtensionLength = 23;
// Beside the database; never mistaken for a dated copy (wrong length and ending).
const char* const kBackupTemporarySuffix = ".backup-tmp";
// The restore copy's name beside the database; for the same reason, it is never counted as a dated
// copy.
const char* const kRestoreTemporarySuffix = ".restore-tmp";

// 0 Sunday to 6 Saturday; -1 when the time stamp does not read.
int weekdayOf(const std::string& timestamp)
{
    // A special ptime, such as not-a-date-time, has no date, so date() is read only after this
    // test.
    const boost::posix_time::ptime time = Time::getPosixTimeFromTimestamp(timestamp);
    if (time.is_special())
    {
        return -1;
    }
    return static_cast<int>(time.date().day_of_week().as_number());
}

// "0" to "7" with 0 and 7 both Sunday; -1 for anything else.
int configuredWeekday(const std::string& text)
{
    // Examples: "7" gives 7 % 7 = 0, the same Sunday as weekdayOf, and "3" gives 3. "", "10" or
    // "x" give -1, which never equals a weekday, so no weekly copy is chosen.
    if (text.size() != 1 || text[0] < '0' || text[0] > '7')
    {
        return -1;
    }
    return (text[0] - '0') % 7;
}

void syncFolder(const fs::path& folder)
{
    // An fsync on the folder makes a finished rename durable. A folder that cannot be opened is
    // skipped without a report.
    const int fd = ::open(folder.string().c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0)
    {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

void SQLite3Database::setTimestampSource(TimestampSource source)
{
    // An empty function brings back the real clock, since currentTimestamp tests it before each
    // use.
    m_timestampSource = std::move(source);
}

void SQLite3Database::setFreeSpaceSource(FreeSpaceSource source)
{
    m_freeSpaceSource = std::move(source);
}

std::string SQLite3Database::currentTimestamp() const
{
    // Each call reads the source again, so two calls within one backup can differ.
    return m_timestampSource ? m_timestampSource() : Time::getLocalTimestampString();
}

bool SQLite3Database::availableSpace(const fs::path& folder, uint64_t& bytes) const
{
    if (m_freeSpaceSource)
    {
        return m_freeSpaceSource(folder, bytes);
    }
    boost::system::error_code ec;
    // info.available is the space an unprivileged process may use, which can be less than the free
    // space.
    const fs::space_info info = fs::space(folder, ec);
    if (ec)
    {
        return false;
    }
    bytes = info.available;
    return true;
}

fs::path SQLite3Database::backupFolder() const
{
    const fs::path folder = m_databasePath.parent_path();
    // A bare file name such as "x.db" has an empty parent, so the current folder is used.
    return folder.empty() ? fs::path(".") : folder;
}

bool SQLite3Database::removeFile(const fs::path& path)
{
    boost::system::error_code ec;
    // fs::remove reports no error for a file that does not exist, so a missing file yields true.
    fs::remove(path, ec);
    if (ec)
    {
        SCO_LOG(kComponent, WARNING) << "Could not remove file " << path << ": " << ec.message();
        return false;
    }
    return true;
}

bool SQLite3Database::createDatabaseBackup(DBBaseHandlerConfig& config)
{
    SCO_LOG(kComponent, TRACE)
        << "createDatabaseBackup has been called, will now check for corruption on active database";
    bool corrupt = false;
    // A failed check makes no copy and starts no restore.
    if (!performSelfCheck(corrupt))
    {
        return false;
    }
    if (corrupt)
    {
        SCO_LOG(kComponent, WARNING)
            << "Corruption was found, will not create backup but will load existing backup instead";
        // The restore's own result is not passed on: false only tells the caller that no copy was
        // made.
        loadDatabaseBackup();
        return false;
    }

    // The interval and limit copied here are replaced by the branch chosen below.
    BackupConfiguration backup;
    backup.m_backupInterval = config.m_backupInterval;
    backup.m_maxBackupFiles = config.m_maxBackupFiles;
    backup.m_maxDailyBackups = config.m_maxDailyBackups;
    backup.m_maxWeeklyBackups = config.m_maxWeeklyBackups;
    backup.m_maxMonthlyBackups = config.m_maxMonthlyBackups;
    backup.m_catalogMaxSizeMB = config.m_catalogMaxSizeMB;
    backup.m_monthlyBackupDate = config.m_monthlyBackupDate;
    backup.m_weeklyBackupDay = config.m_weeklyBackupDay;
    backup.m_dailyBackupTime = config.m_dailyBackupTime;

    const std::string timestamp = currentTimestamp();
    // Characters 7 and 8 of "YYYYMMDD_HHMMSS".
    const std::string dayOfMonth = timestamp.size() >= 8 ? timestamp.substr(6, 2) : std::string();
    const int weekday = weekdayOf(timestamp);

    bool result = false;
    // Monthly comes before weekly and weekly before daily: a day that is both the monthly date and
    // the weekly day gets one monthly copy only.
    if (dayOfMonth.size() == 2 && dayOfMonth == backup.m_monthlyBackupDate)
    {
        SCO_LOG(kComponent, INFO) << "Proceeding to do monthly backup";
        backup.m_backupInterval = 2;
        backup.m_maxBackupFiles = backup.m_maxMonthlyBackups;
        result = createDatabaseBackupWithTag(backup);
        if (!result)
        {
            SCO_LOG(kComponent, WARNING) << "Could not make monthly backup";
        }
    }
    else if (weekday >= 0 && weekday == configuredWeekday(backup.m_weeklyBackupDay))
    {
        SCO_LOG(kComponent, INFO) << "Proceeding to do weekly backup";
        backup.m_backupInterval = 1;
        backup.m_maxBackupFiles = backup.m_maxWeeklyBackups;
        result = createDatabaseBackupWithTag(backup);
        if (!result)
        {
            SCO_LOG(kComponent, WARNING) << "Could not make weekly backup";
        }
    }
    else
    {
        SCO_LOG(kComponent, INFO) << "Proceeding to do daily backup";
        backup.m_backupInterval = 0;
        backup.m_maxBackupFiles = backup.m_maxDailyBackups;
        result = createDatabaseBackupWithTag(backup);
        if (!result)
        {
            SCO_LOG(kComponent, WARNING) << "Could not make daily backup";
        }
    }
    return result;
}

bool SQLite3Database::trimCatalogue(uint64_t limitMB, uint64_t sizeMB)
{
    // sizeMB counts the copies of every tag plus the live database, so a limit below the database
    // size empties the catalogue and stops at the empty list. Example: with a limit of 100, a 60
    // MiB database and copies of 30 and 30, 120 > 100, so the oldest copy goes and 90 fits. A
    // limit of 0 skips the loop.
    while (limitMB != 0 && sizeMB > limitMB)
    {
        SCO_LOG(kComponent, DEBUG) << "Size of backup files: " << sizeMB
                                   << " MB is larger than configured limit: " << limitMB << " MB";
        BackupList all;
        // The oldest of any tag comes first, since the map keys are the time stamps.
        if (!getRelatedBackupFiles(all, ""))
        {
            return false;
        }
        if (all.empty())
        {
            break; // the copy is made although the catalogue stays over its limit
        }
        SCO_LOG(kComponent, INFO) << "Removing oldest backup file: " << all.begin()->second;
        if (!removeFile(all.begin()->second))
        {
            break; // the same file would come up again
        }
        // Measured again after each removal, not subtracted.
        sizeMB = 0;
        if (!getSizeOfExistingBackupFiles(sizeMB))
        {
            SCO_LOG(kComponent, WARNING) << "Could not get size of existing backup files";
            return false;
        }
    }
    return true;
}

bool SQLite3Database::createDatabaseBackupWithTag(BackupConfiguration& config)
{
    const fs::path folder = backupFolder();
    SCO_LOG(kComponent, INFO) << "Parent directory of file: " << m_databasePath << " is: " << folder;

    // The clamped value is written back into the caller's configuration.
    if (config.m_maxBackupFiles < 0)
    {
        SCO_LOG(kComponent, WARNING) << "Backup limit " << config.m_maxBackupFiles << " is negative, taken as 0";
        config.m_maxBackupFiles = 0;
    }

    boost::system::error_code ec;
    const uint64_t databaseSize = fs::file_size(m_databasePath, ec);
    if (ec)
    {
        SCO_LOG(kComponent, WARNING) << "Could not get the size of database " << m_databasePath << ": "
                                     << ec.message();
        return false;
    }
    uint64_t available = 0;
    if (!availableSpace(folder, available))
    {
        SCO_LOG(kComponent, WARNING) << "Could not get the free disk space of " << folder;
        return false;
    }
    SCO_LOG(kComponent, TRACE) << "Disk size available: " << available << " Bytes, database size: " << databaseSize
                               << " Bytes";
    // The free space must be larger than the database; equal space is refused.
    if (available <= databaseSize)
    {
        SCO_LOG(kComponent, WARNING) << "There is not enough disk space left to make a database copy";
        return false;
    }

    uint64_t catalogueSize = 0;
    // Measured before the copy is made, so the new copy is not in this size.
    if (!getSizeOfExistingBackupFiles(catalogueSize))
    {
        return false;
    }

    bool corrupt = false;
    // Checked again here, since this method can be called without createDatabaseBackup.
    if (!performSelfCheck(corrupt))
    {
        SCO_LOG(kComponent, WARNING) << "Could not perform check for corruption on database, backup won't be made";
        return false;
    }
    if (corrupt)
    {
        SCO_LOG(kComponent, WARNING) << "Found corruption in database, backup won't be made";
        return false;
    }
    // autocommit 0 means a transaction is open on this connection, so the copy is never taken in
    // the middle of one.
    if (m_connection == nullptr || sqlite3_get_autocommit(m_connection) == 0)
    {
        SCO_LOG(kComponent, WARNING) << "Database is being used, cannot perform backup at this time";
        return false;
    }

    std::string tag;
    switch (config.m_backupInterval)
    {
    case 0: tag = "DAY"; break;
    case 1: tag = "WEK"; break;
    case 2: tag = "MTH"; break;
    default:
        SCO_LOG(kComponent, INFO)
            << "Backup interval is not specified, should be DAILY, WEEKLY, or MONTHLY, returning";
        return false;
    }

    const std::string databaseText = m_databasePath.string();
    // The last three characters, ".db" for such a name, are cut: "/d/x.db" becomes "/d/x_" + stamp
    // + "_" + tag + ".db". The stamp is read again here, so it can differ from the one that chose
    // the interval.
    const fs::path backupPath(databaseText.substr(0, databaseText.size() - std::min<size_t>(3, databaseText.size())) +
                              "_" + currentTimestamp() + "_" + tag + ".db");
    const fs::path temporaryPath(databaseText + kBackupTemporarySuffix);
    // With a limit of 0, no copy is made, but the trimming below still runs. It removes every copy
    // of this tag before returning true.
    const size_t limit = static_cast<size_t>(config.m_maxBackupFiles);

    // The copy comes first: when it fails, every old copy is still there.
    if (limit > 0 && !copyDatabase(m_connection, temporaryPath))
    {
        return false;
    }

    // On each later failure, the finished temporary copy is removed; copies already trimmed stay
    // removed.
    if (!trimCatalogue(config.m_catalogMaxSizeMB, catalogueSize))
    {
        removeFile(temporaryPath);
        return false;
    }

    BackupList related;
    if (!getRelatedBackupFiles(related, tag))
    {
        removeFile(temporaryPath);
        return false;
    }
    SCO_LOG(kComponent, INFO) << "Amount of backup files found: " << related.size()
                              << " Limit set to: " << config.m_maxBackupFiles;
    // Example with a limit of 3 and five copies of the tag: the two oldest go here and one more
    // below, so the rename leaves three. A removal that fails is still erased from the list, so
    // the count follows the list, not the folder.
    if (related.size() > limit)
    {
        SCO_LOG(kComponent, INFO) << "There are more backup files than what is allowed, will remove oldest ones";
        while (related.size() > limit)
        {
            SCO_LOG(kComponent, INFO) << "Removing backup file: " << related.begin()->second;
            removeFile(related.begin()->second);
            related.erase(related.begin());
        }
    }
    if (limit == 0)
    {
        SCO_LOG(kComponent, INFO) << "No backup configured, quit";
        return true;
    }
    // One slot is freed for the new copy, so the count after the rename equals the limit.
    if (related.size() == limit)
    {
        SCO_LOG(kComponent, INFO) << "Maximum amount of backup files are already present, overwriting oldest: "
                                  << related.begin()->second;
        removeFile(related.begin()->second);
    }

    // The temporary file and the dated name share one folder, so the rename replaces the name in
    // one step.
    fs::rename(temporaryPath, backupPath, ec);
    if (ec)
    {
        SCO_LOG(kComponent, WARNING) << "Could not rename " << temporaryPath << " to " << backupPath << ": "
                                     << ec.message();
        removeFile(temporaryPath);
        return false;
    }
    // The rename is made durable before success is reported.
    syncFolder(folder);
    SCO_LOG(kComponent, INFO) << "Backup file: " << m_databasePath << " to: " << backupPath;
    return true;
}

bool SQLite3Database::copyDatabase(sqlite3* source, const fs::path& target)
{
    // A copy left behind by a crash, and its journal, go first: SQLite would
    // otherwise roll the stale journal into the new copy.
    removeFile(target);
    removeFile(fs::path(target.string() + "-journal"));

    sqlite3* destination = nullptr;
    // A fresh file is created, since any leftover was just removed.
    int rc = sqlite3_open_v2(target.string().c_str(), &destination, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                             nullptr);
    std::string error;
    if (rc == SQLITE_OK)
    {
        // The copy must be on the disk before it is renamed to its final name.
        sqlite3_exec(destination, "PRAGMA synchronous=FULL;", nullptr, nullptr, nullptr);
        // Copies the "main" schema of the open connection page by page into the new file, so the
        // copy is consistent although the source is in use.
        sqlite3_backup* backup = sqlite3_backup_init(destination, "main", source, "main");
        if (backup == nullptr)
        {
            rc = sqlite3_errcode(destination);
            error = sqlite3_errmsg(destination);
        }
        else
        {
            // -1 copies all pages in one step. finish reports no error for a step that stopped
            // early on SQLITE_BUSY or SQLITE_LOCKED, so a step result other than SQLITE_DONE takes
            // precedence.
            const int stepResult = sqlite3_backup_step(backup, -1);
            rc = sqlite3_backup_finish(backup);
            if (stepResult != SQLITE_DONE)
            {
                rc = stepResult;
            }
            if (rc != SQLITE_OK && rc != SQLITE_DONE)
            {
                error = sqlite3_errstr(rc);
            }
            else
            {
                // DONE is folded into OK, so the close check below sees one success code.
                rc = SQLITE_OK;
            }
        }
    }
    else
    {
        error = destination != nullptr ? sqlite3_errmsg(destination) : sqlite3_errstr(rc);
    }
    // The handle is closed on every path, also after a failed open that may still have handed one
    // back. A failed close after a good copy counts as a failure.
    if (sqlite3_close(destination) != SQLITE_OK && rc == SQLITE_OK)
    {
        rc = SQLITE_ERROR;
        error = "closing the copy failed";
    }
    if (rc != SQLITE_OK)
    {
        SCO_LOG(kComponent, WARNING) << "Could not copy database " << m_databasePath << " to " << target << ": "
                                     << error;
        removeFile(target);
        removeFile(fs::path(target.string() + "-journal"));
        return false;
    }
    return true;
}

bool SQLite3Database::getRelatedBackupFiles(BackupList& list, const std::string& tag)
{
    const fs::path folder = backupFolder();
    boost::system::error_code ec;
    // A folder that cannot be read as a directory gives false and leaves the list untouched.
    if (!fs::is_directory(folder, ec))
    {
        SCO_LOG(kComponent, WARNING) << "Path: " << folder << " is not a directoryPath";
        return false;
    }
    SCO_LOG(kComponent, INFO) << "Will start searching for backup files in this directory: " << folder;
    SCO_LOG(kComponent, INFO) << "Interval tag should be: " << tag;

    // Example: for "x.db" the base name is "x". "x_YYYYMMDD_HHMMSS_WEK.db" has 4 + 20 characters,
    // characters 1 to 20 form the suffix, the tag starts 6 from the end, and the key is the 15
    // characters from index 2.
    const std::string databaseName = m_databasePath.filename().string();
    const std::string baseName = databaseName.substr(0, databaseName.size() - std::min<size_t>(3, databaseName.size()));
    fs::directory_iterator entry(folder, ec);
    for (; !ec && entry != fs::directory_iterator(); entry.increment(ec))
    {
        boost::system::error_code statusError;
        // Entries whose status cannot be read count as not regular and are skipped.
        if (!fs::is_regular_file(entry->path(), statusError))
        {
            continue;
        }
        const std::string fullPath = entry->path().string();
        const std::string name = entry->path().filename().string();
        // A quick filter on the full path; the exact length is checked on the name below.
        if (fullPath.size() <= kSuffixAndExtensionLength)
        {
            SCO_LOG(kComponent, INFO) << "Current file path: " << fullPath
                                      << " is not long enough to be a backup file";
            continue;
        }
        // An empty tag accepts the copies of all three tags.
        const bool related = name.size() == databaseName.size() + kSuffixLength && name != databaseName &&
                             name.compare(0, baseName.size(), baseName) == 0 &&
                             isTimestampValid(name.substr(baseName.size(), kSuffixLength)) &&
                             (tag.empty() || name.compare(name.size() - 6, 3, tag) == 0);
        if (related)
        {
            SCO_LOG(kComponent, INFO) << "Found file: " << fullPath << " is a valid backup file! Adding to map";
            // The key "YYYYMMDD_HHMMSS" sorts as text from oldest to newest. A second file with
            // the same stamp under another tag is dropped by insert, which keeps the first.
            // Entries are added to whatever the caller's list already held.
            list.insert(std::make_pair(name.substr(baseName.size() + 1, 15), entry->path()));
        }
        else
        {
            SCO_LOG(kComponent, INFO) << "Found file: " << fullPath << " is not a file we are looking for";
        }
    }
    // A read error partway leaves the entries found so far in the list.
    if (ec)
    {
        SCO_LOG(kComponent, WARNING) << "Could not read directory " << folder << ": " << ec.message();
        return false;
    }
    return true;
}

bool SQLite3Database::getSizeOfExistingBackupFiles(uint64_t& sizeMB)
{
    const fs::path folder = backupFolder();
    boost::system::error_code ec;
    if (!fs::is_directory(folder, ec))
    {
        SCO_LOG(kComponent, WARNING) << "Path: " << folder << " is not a directoryPath";
        return false;
    }
    uint64_t total = 0;
    fs::directory_iterator entry(folder, ec);
    for (; !ec && entry != fs::directory_iterator(); entry.increment(ec))
    {
        boost::system::error_code fileError;
        if (!fs::is_regular_file(entry->path(), fileError))
        {
            continue;
        }
        const std::string name = entry->path().filename().string();
        // Each file whose name ends in a valid suffix plus three characters counts, whatever its
        // base name, so copies of other databases in the folder are included.
        if (name.size() < kSuffixAndExtensionLength ||
            !isTimestampValid(name.substr(name.size() - kSuffixAndExtensionLength, kSuffixLength)))
        {
            continue;
        }
        // Files whose size cannot be read are left out instead of failing the sum.
        const uint64_t size = fs::file_size(entry->path(), fileError);
        if (!fileError)
        {
            total += size;
        }
    }
    if (ec)
    {
        SCO_LOG(kComponent, WARNING) << "Could not read directory " << folder << ": " << ec.message();
        return false;
    }
    SCO_LOG(kComponent, INFO) << "Size of catalog: " << total << " Bytes";
    // The live database is added to the catalogue, so the size limit covers it too.
    const uint64_t databaseSize = fs::file_size(m_databasePath, ec);
    if (!ec)
    {
        total += databaseSize;
    }
    if (total == 0)
    {
        SCO_LOG(kComponent, WARNING) << "Path: " << folder << " contains no backup files at this moment";
    }
    // Truncated to whole MiB: 1.9 MiB gives 1.
    sizeMB = total / kBytesPerMB;
    return true;
}

bool SQLite3Database::loadDatabaseBackup()
{
    // Closing would end an open transaction, so the restore is refused while one is open.
    if (m_connection != nullptr && sqlite3_get_autocommit(m_connection) == 0)
    {
        SCO_LOG(kComponent, WARNING) << "Database is being used, cannot close it right now";
        return false;
    }
    // Statements are released but kept, so they are compiled again against the restored file after
    // openDatabase.
    closeDatabase(false);

    BackupList candidates;
    if (!getRelatedBackupFiles(candidates, ""))
    {
        SCO_LOG(kComponent, WARNING) << "Could not get related backup files";
        openDatabase();
        return false;
    }
    if (candidates.empty())
    {
        SCO_LOG(kComponent, WARNING) << "Could not find any database backup files";
        openDatabase();
        return false;
    }
    SCO_LOG(kComponent, INFO) << "Backup file candidates:";
    for (auto it = candidates.rbegin(); it != candidates.rend(); ++it)
    {
        SCO_LOG(kComponent, INFO) << "    Path: " << it->second << " Timestamp: " << it->first;
    }

    // Newest first. A copy that cannot be opened, or is corrupt, is passed over for the next older
    // one.
    for (auto it = candidates.rbegin(); it != candidates.rend(); ++it)
    {
        const fs::path& candidatePath = it->second;
        SCO_LOG(kComponent, INFO) << "Trying to backup with Path:" << candidatePath << " Timestamp:" << it->first;
        sqlite3* candidate = nullptr;
        // Without SQLITE_OPEN_CREATE, a copy that has vanished fails to open instead of showing up
        // as an empty database.
        const int rc = sqlite3_open_v2(candidatePath.string().c_str(), &candidate, SQLITE_OPEN_READWRITE, nullptr);
        if (rc != SQLITE_OK)
        {
            SCO_LOG(kComponent, ERROR) << "Failed to open database " << candidatePath << " error: " << rc << " - "
                                       << (candidate != nullptr ? sqlite3_errmsg(candidate) : sqlite3_errstr(rc));
            sqlite3_close(candidate);
            continue;
        }
        bool corrupt = false;
        // When the check cannot run at all, the restore stops instead of trying older copies, and
        // the current file is reopened.
        if (!integrityCheck(candidate, corrupt))
        {
            SCO_LOG(kComponent, WARNING)
                << "Could not perform check for corruption on database, backup won't be loaded";
            sqlite3_close(candidate);
            openDatabase();
            return false;
        }
        if (corrupt)
        {
            SCO_LOG(kComponent, WARNING) << "Found corruption in database, backup wont be loaded with :"
                                         << candidatePath;
            sqlite3_close(candidate);
            continue;
        }

        // Copy beside the database, then replace it in one rename: a crash
        // leaves either the old file or the whole restored one.
        const fs::path temporaryPath(m_databasePath.string() + kRestoreTemporarySuffix);
        // Copied through the backup API from the open candidate, not as a plain file. copyDatabase
        // first removes any leftover restore file.
        const bool copied = copyDatabase(candidate, temporaryPath);
        sqlite3_close(candidate);
        if (!copied)
        {
            openDatabase();
            return false;
        }
        // Journals of the damaged file would be rolled into the restored one.
        for (const char* stale : {"-journal", "-wal", "-shm"})
        {
            const fs::path stalePath(m_databasePath.string() + stale);
            boost::system::error_code existsError;
            if (fs::exists(stalePath, existsError))
            {
                SCO_LOG(kComponent, INFO) << "Removing stale file: " << stalePath;
                removeFile(stalePath);
            }
        }
        boost::system::error_code ec;
        // Same folder, so the current file is replaced in one step.
        fs::rename(temporaryPath, m_databasePath, ec);
        if (ec)
        {
            SCO_LOG(kComponent, WARNING) << "Could not rename " << temporaryPath << " to " << m_databasePath << ": "
                                         << ec.message();
            removeFile(temporaryPath);
            openDatabase();
            return false;
        }
        syncFolder(backupFolder());
        SCO_LOG(kComponent, INFO) << "Active database has been overwritten with backup file: " << candidatePath;
        // True means the file was replaced. The statements released above are compiled again on
        // their next execution.
        openDatabase();
        return true;
    }
    // No candidate was sound, so the current file is reopened as it was.
    openDatabase();
    return false;
}

} // namespace sco
} // namespace zarn
