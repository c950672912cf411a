/*
 * Opens one SQLite file, and compiles, runs and integrity-checks statements on it. Each compiled
 * statement lives in a SQLite3QueryResult registered in the shared statement registry.
 * closeDatabase walks that registry under its mutex to release the statements, and prepareResult
 * swaps a statement in under the same mutex, so the two never overlap. After a reopen,
 * executeQuery sees that a result must be compiled again and rebuilds it from its stored text
 * before stepping it. The integrity check also runs on handles other than the connection's own,
 * for the backup code.
 */
#include "LibSql/Source/SQLite3/SQLite3Database.h"

#include <sqlite3.h>

#include <cctype>

#include <boost/make_shared.hpp>

#include "LibLogger/Source/Logger.h"
#include "LibSql/Source/SQLite3/SQLite3QueryResult.h"
#include "LibSql/Source/SQLite3/SQLite3StatementRegistry.h"
#include "LibSql/Source/ScopedQuery.h"

namespace zarn {
namespace sco {

namespace {

const char* const kComponent = "SQLite3Database";
// Returned by getLastError when no handle is open, since sqlite3_errmsg needs one.
const char* const kNotOpen = "Database is not open";
// "_YYYYMMDD_HHMMSS_TAG" between a database's base name and ".db".
const size_t kSuffixLength = 20;

// Extended result codes keep the primary code in the low byte: 267, SQLITE_CORRUPT_VTAB, gives 267
// & 0xff = 11, SQLITE_CORRUPT.
bool isCorruptionCode(int code)
{
    const int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// The caller must keep first + count within the text; isTimestampValid checks the length before
// calling.
bool allDigits(const std::string& text, size_t first, size_t count)
{
    for (size_t i = first; i < first + count; ++i)
    {
        // The cast to unsigned char keeps negative char values out of isdigit, where they are
        // undefined.
        if (std::isdigit(static_cast<unsigned char>(text[i])) == 0)
        {
            return false;
        }
    }
    return true;
}

} // namespace

// The file is opened at once. A failed open is only logged and leaves m_connection null, so
// isConnected reports false.
SQLite3Database::SQLite3Database(const std::string& name)
    : m_databasePath(name), m_connection(nullptr), m_registry(std::make_shared<SQLite3StatementRegistry>())
{
    openDatabase();
}

SQLite3Database::~SQLite3Database()
{
    try
    {
        // forGood makes every registered statement drop this connection, since the results share
        // the registry and may outlive this object.
        closeDatabase(true);
    }
    catch (...)
    {
        SCO_LOG(kComponent, ERROR) << "Unexpected exception caught in ~SQLite3Database";
    }
}

bool SQLite3Database::openDatabase()
{
    // A reopen first releases the registered statements without forgetting them, so they are
    // compiled again on their next use.
    if (m_connection != nullptr)
    {
        closeDatabase(false);
    }
    const int rc = sqlite3_open(m_databasePath.string().c_str(), &m_connection);
    if (rc != SQLITE_OK)
    {
        SCO_LOG(kComponent, ERROR) << "Failed to open database " << m_databasePath << " error: " << rc << " - "
                                   << (m_connection != nullptr ? sqlite3_errmsg(m_connection) : sqlite3_errstr(rc));
        // sqlite3_open can hand back a handle even when it fails, and that handle must still be
        // closed; closing a null handle does nothing.
        sqlite3_close(m_connection);
        m_connection = nullptr;
        return false;
    }
    SCO_LOG(kComponent, INFO) << "Database has been opened";
    return true;
}

void SQLite3Database::closeDatabase(bool forGood)
{
    {
        // Held while walking the list, so prepareResult cannot swap a statement in during the
        // release.
        std::lock_guard<std::mutex> lock(m_registry->mutex);
        for (SQLite3QueryResult* result : m_registry->results)
        {
            result->releaseStatement(forGood);
        }
        if (forGood)
        {
            // Only a final close forgets the results; a reopen keeps them for compiling again.
            m_registry->results.clear();
        }
    }
    if (m_connection != nullptr)
    {
        if (sqlite3_close(m_connection) != SQLITE_OK)
        {
            // Something outside the registry still holds a statement: the
            // handle goes once that one is finalized.
            SCO_LOG(kComponent, WARNING) << "Database closed with statements still open: "
                                         << sqlite3_errmsg(m_connection);
            sqlite3_close_v2(m_connection);
        }
        m_connection = nullptr;
    }
}

std::string SQLite3Database::getLastError()
{
    return m_connection != nullptr ? std::string(sqlite3_errmsg(m_connection)) : std::string(kNotOpen);
}

void SQLite3Database::lockMutex(boost::unique_lock<boost::mutex>& lock)
{
    // The mutex the lock holds goes first: holding it while waiting for this
    // one would order the two locks against another caller.
    if (lock.owns_lock())
    {
        lock.unlock();
    }
    // Move-assigns a freshly locked lock: this blocks until m_mutex is free and then hands the
    // ownership to the caller's lock.
    lock = boost::unique_lock<boost::mutex>(m_mutex);
}

bool SQLite3Database::prepareQuery(ScopedQuery& query)
{
    const std::string sql = query.getFormattedQuery();
    // A new result on each call, tied to this connection and its registry. It is handed to the
    // query before compiling, so even a failed compile leaves the query with a result that holds
    // the text.
    boost::shared_ptr<SQLite3QueryResult> result = boost::make_shared<SQLite3QueryResult>();
    result->setDatabase(this, m_registry);
    query.setResult(result);
    return prepareResult(*result, sql);
}

bool SQLite3Database::prepareResult(SQLite3QueryResult& result, const std::string& sql)
{
    // The text is stored before any check, so executeQuery can compile it again later from the
    // result alone.
    result.setSql(sql);
    if (m_connection == nullptr)
    {
        SCO_LOG(kComponent, WARNING) << "Failed to prepare database command " << sql << " : " << getLastError();
        return false;
    }
    sqlite3_stmt* statement = nullptr;
    const int rc = sqlite3_prepare_v2(m_connection, sql.c_str(), -1, &statement, nullptr);
    if (rc != SQLITE_OK || statement == nullptr)
    {
        // A text of blanks or comments compiles to no statement at all.
        SCO_LOG(kComponent, WARNING) << "Failed to prepare database command " << sql << " : "
                                     << (rc != SQLITE_OK ? getLastError() : std::string("no SQL statement in text"));
        sqlite3_finalize(statement);
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_registry->mutex);
        // The old statement is finalized only after the new one compiled, so a failed compile
        // keeps the old one. Finalizing a null statement does nothing. The swap runs under the
        // registry mutex that closeDatabase takes.
        sqlite3_finalize(result.getStatement());
        result.getStatementRef() = statement;
    }
    result.setPreparedState();
    return true;
}

void SQLite3Database::executeQuery(ScopedQuery& query)
{
    SQLite3QueryResult* result = dynamic_cast<SQLite3QueryResult*>(query.getResult().get());
    // A result released by a reopen is compiled again by the connection it belongs to, which need
    // not be this one. If that fails, nothing is executed.
    if (result != nullptr && result->needsReprepare())
    {
        SQLite3Database* owner = result->getDatabase();
        if (owner == nullptr || !owner->prepareResult(*result, result->getSql()))
        {
            return;
        }
    }
    else if (result == nullptr || result->getState() == SQLite3QueryResult::NOT_PREPARED)
    {
        // A query without a SQLite result, or with one never compiled, gets a fresh result from
        // prepareQuery. The static_cast below holds because prepareQuery stores a
        // SQLite3QueryResult.
        if (!prepareQuery(query))
        {
            return;
        }
        result = static_cast<SQLite3QueryResult*>(query.getResult().get());
    }
    sqlite3_stmt* statement = result->getStatement();
    // sqlite3_reset rewinds a statement left over from an earlier run without clearing its bound
    // parameters. Only the code of this one step is handed to the result.
    sqlite3_reset(statement);
    result->setExecutionResult(sqlite3_step(statement));
}

bool SQLite3Database::performSelfCheck(bool& corrupt)
{
    return integrityCheck(m_connection, corrupt);
}

bool SQLite3Database::integrityCheck(sqlite3* handle, bool& corrupt)
{
    if (handle == nullptr)
    {
        SCO_LOG(kComponent, WARNING) << "Could not perform check for corruption";
        return false;
    }
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v2(handle, "pragma integrity_check;", -1, &statement, nullptr);
    std::string answer;
    if (rc == SQLITE_OK)
    {
        rc = sqlite3_step(statement);
        // Only the first row is read. A sound file answers with a single row "ok"; a damaged one
        // answers with message rows, the first of which is not "ok".
        if (rc == SQLITE_ROW)
        {
            const unsigned char* text = sqlite3_column_text(statement, 0);
            answer = text != nullptr ? reinterpret_cast<const char*>(text) : "";
        }
    }
    sqlite3_finalize(statement);

    if (rc == SQLITE_ROW)
    {
        corrupt = answer != "ok";
    }
    else if (isCorruptionCode(rc))
    {
        // So damaged that the check itself cannot run: that is corruption too.
        corrupt = true;
    }
    else if (rc == SQLITE_DONE)
    {
        // The check ran but gave no row, so nothing can be said. On every false return, corrupt is
        // left as the caller set it.
        SCO_LOG(kComponent, WARNING) << "Could not read response from integrity_check";
        return false;
    }
    else
    {
        SCO_LOG(kComponent, WARNING) << "Could not perform check for corruption";
        return false;
    }

    if (corrupt)
    {
        SCO_LOG(kComponent, WARNING) << "performSelfCheck found corruption in database!";
    }
    else
    {
        SCO_LOG(kComponent, INFO) << "performSelfCheck did not find any corruption in database!";
    }
    // True only means the check ran; corrupt holds its outcome.
    return true;
}

bool SQLite3Database::isTimestampValid(std::string suffix)
{
    // Offsets within the 20 characters: 1 to 8 are date digits, 10 to 15 time digits and 17 to 19
    // the tag. The digits are not checked as a calendar, so any eight digits pass.
    if (suffix.size() != kSuffixLength)
    {
        return false;
    }
    if (!allDigits(suffix, 1, 8) || !allDigits(suffix, 10, 6))
    {
        return false;
    }
    const std::string tag = suffix.substr(17);
    return tag == "DAY" || tag == "WEK" || tag == "MTH";
}
} // namespace sco
} // namespace zarn
