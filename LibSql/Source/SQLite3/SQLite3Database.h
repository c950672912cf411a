#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <boost/filesystem/path.hpp>
#include <boost/thread/mutex.hpp>

#include "LibSql/Source/DatabaseConnectionBase.h"
#include "LibSql/Source/SQLite3/BackupConfiguration.h"

struct sqlite3;

namespace zarn {
namespace sco {

class SQLite3QueryResult;
struct SQLite3StatementRegistry;

// A connection to one SQLite database file: prepares and executes queries,
// checks the file's integrity, and keeps dated daily, weekly and monthly
// backup copies beside the file, from which a corrupt file is restored.
//
// Backup files: the database path without its ".db", "_", the local time
// "YYYYMMDD_HHMMSS", "_", "DAY", "WEK" or "MTH", and ".db". A copy is first
// written to a temporary file in the same folder and renamed only when it is
// complete, so a crash never leaves a half-written dated copy and a failed copy
// removes none of the old ones.
//
// Thread rule: the connection's own operations take no lock. m_mutex is lent
// to the handler (lockMutex), which holds it around preparing on the main
// connection and around every execution on a per-thread connection. The
// backup operations must not run while another thread uses this connection.
class SQLite3Database : public DatabaseConnectionBase
{
public:
    typedef std::map<std::string, boost::filesystem::path> BackupList; // time stamp -> file, oldest first
    typedef std::function<std::string()> TimestampSource;              // "YYYYMMDD_HHMMSS", local time
    typedef std::function<bool(const boost::filesystem::path& folder, uint64_t& availableBytes)> FreeSpaceSource;

    explicit SQLite3Database(const std::string& name);
    ~SQLite3Database() override;
    SQLite3Database(const SQLite3Database&) = delete;
    SQLite3Database& operator=(const SQLite3Database&) = delete;

    bool openDatabase();
    std::string getLastError() override;
    bool prepareQuery(ScopedQuery& query) override;
    void executeQuery(ScopedQuery& query) override;
    DatabaseConnectionBase* getRawConnectionPtr() override { return this; }
    void lockMutex(boost::unique_lock<boost::mutex>& lock) override;
    bool performSelfCheck(bool& corrupt) override;
    bool isConnected() const override { return m_connection != nullptr; }

    // True when the 20 characters are "_YYYYMMDD_HHMMSS_TAG" with a known tag
    // (the three separators are not examined).
    static bool isTimestampValid(std::string suffix);

    bool createDatabaseBackup(DBBaseHandlerConfig& config) override;
    bool loadDatabaseBackup() override;
    bool createDatabaseBackupWithTag(BackupConfiguration& config);
    bool getRelatedBackupFiles(BackupList& list, const std::string& tag);
    bool getSizeOfExistingBackupFiles(uint64_t& sizeMB);

    // The clock and the free-space query of the backups; the real ones by default.
    void setTimestampSource(TimestampSource source);
    void setFreeSpaceSource(FreeSpaceSource source);

    // Compiles the text into the result (also again, after a restore).
    bool prepareResult(SQLite3QueryResult& result, const std::string& sql);

private:
    static bool integrityCheck(sqlite3* handle, bool& corrupt);
    // Finalizes every statement of this connection and closes the file; with
    // forGood the statements forget the connection, else they are compiled
    // again on their next use after openDatabase.
    void closeDatabase(bool forGood);
    bool copyDatabase(sqlite3* source, const boost::filesystem::path& target);
    bool trimCatalogue(uint64_t limitMB, uint64_t sizeMB);
    bool removeFile(const boost::filesystem::path& path);
    boost::filesystem::path backupFolder() const;
    std::string currentTimestamp() const;
    bool availableSpace(const boost::filesystem::path& folder, uint64_t& bytes) const;

    boost::filesystem::path m_databasePath;
    sqlite3* m_connection;
    boost::mutex m_mutex;
    std::shared_ptr<SQLite3StatementRegistry> m_registry;
    TimestampSource m_timestampSource;
    FreeSpaceSource m_freeSpaceSource;
};

} // namespace sco
} // namespace zarn
