/*
 * Wraps one SQLite prepared statement for the shared query interface. Each binding first takes the
 * connection's mutex; if the connection was reopened, the connection compiles the statement again
 * from its saved text. The connection then steps the statement and reports the outcome through
 * setExecutionResult. Reading a value steps forward until the requested row is current, so rows
 * can only be read in rising order. The registry set shared with the connection decides who
 * finalizes: the destructor and setDatabase take this object out of it under its lock before
 * finalizing.
 */
#include "LibSql/Source/SQLite3/SQLite3QueryResult.h"

#include <sqlite3.h>

#include <sstream>

#include <boost/thread/lock_types.hpp>

#include "LibLogger/Source/Logger.h"
#include "LibSql/Source/SQLite3/SQLite3Database.h"
#include "LibSql/Source/SQLite3/SQLite3StatementRegistry.h"

namespace zarn {
namespace sco {

SQLite3QueryResult::SQLite3QueryResult()
    : m_statement(nullptr)
    , m_lastStepResult(0)
    , m_currentRow(0)
    , m_state(NOT_PREPARED)
    , m_database(nullptr)
    , m_needsReprepare(false)
{
}

SQLite3QueryResult::~SQLite3QueryResult()
{
    // A destructor must not throw, so any exception from finalizing is logged and swallowed here.
    try
    {
        if (m_registry)
        {
            // Erasing and finalizing under the registry lock keeps the connection from finalizing
            // this same statement through releaseStatement at the same moment.
            std::lock_guard<std::mutex> lock(m_registry->mutex);
            m_registry->results.erase(this);
            finalizeStatement();
        }
        else
        {
            finalizeStatement();
        }
        m_returnedTexts.clear();
    }
    catch (...)
    {
        SCO_LOG("SQLite3Database", ERROR) << "Unexpected exception caught in ~SQLite3QueryResult";
    }
}

void SQLite3QueryResult::finalizeStatement()
{
    if (m_statement != nullptr)
    {
        // Rewinds and drops the bindings before finalizing. Because the pointer is nulled
        // afterwards, a second call finalizes nothing.
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
        sqlite3_finalize(m_statement);
        m_statement = nullptr;
    }
}

void SQLite3QueryResult::releaseStatement(bool detach)
{
    // Taken before finalizing, which sets m_statement to null.
    const bool wasPrepared = m_statement != nullptr;
    finalizeStatement();
    m_state = NOT_PREPARED;
    // A released statement has no outcome any more; isQueryResultOk turns false.
    m_lastStepResult = 0;
    m_currentRow = 0;
    // With detach there is no connection left to compile the statement again. Without it, the flag
    // is set only if a statement existed or a reprepare was already pending. Example: a result
    // that was never prepared (no statement, flag false) stays without the flag.
    if (detach)
    {
        m_database = nullptr;
        m_needsReprepare = false;
    }
    else if (wasPrepared || m_needsReprepare)
    {
        m_needsReprepare = true;
    }
}

void SQLite3QueryResult::setDatabase(SQLite3Database* connection,
                                     const std::shared_ptr<SQLite3StatementRegistry>& registry)
{
    // Moving to another registry: this object leaves the old one and its statement is finalized,
    // because that statement belongs to the old connection. The same registry passed again only
    // resets the pointer.
    if (m_registry && m_registry != registry)
    {
        std::lock_guard<std::mutex> lock(m_registry->mutex);
        m_registry->results.erase(this);
        finalizeStatement();
    }
    m_database = connection;
    m_registry = registry;
    if (m_registry)
    {
        std::lock_guard<std::mutex> lock(m_registry->mutex);
        // The registry is a set, so inserting the same result twice leaves one entry.
        m_registry->results.insert(this);
    }
}

void SQLite3QueryResult::setExecutionResult(int result)
{
    // Texts of the previous execution go: a statement kept for the life of
    // its owner and run again and again without bindings must not pile them up.
    m_returnedTexts.clear();
    m_lastStepResult = result;
    m_state = EXECUTED;
    m_currentRow = 0;
}

void SQLite3QueryResult::setPreparedState()
{
    m_state = PREPARED;
    // Compiled afresh, so no reprepare is pending.
    m_needsReprepare = false;
}

void SQLite3QueryResult::resetResult()
{
    // Without a statement (never prepared, or released) there is nothing to
    // reset, and the state must stay "not prepared" so the next use compiles it.
    if (m_statement != nullptr)
    {
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
        m_state = PREPARED;
    }
    m_returnedTexts.clear();
}

bool SQLite3QueryResult::isQueryResultOk()
{
    // Only a row or a finished run counts. The 0 of a new or released result, and any SQLite error
    // code, read as failure.
    return m_lastStepResult == SQLITE_ROW || m_lastStepResult == SQLITE_DONE;
}

// Common start of every binding. It fails without a connection and rewinds an executed statement
// so new values can be bound. It then holds the connection mutex while a pending reprepare
// compiles the statement; the lock ends when this returns, before the caller binds.
bool SQLite3QueryResult::prepareForBind()
{
    if (m_database == nullptr)
    {
        SCO_LOG("SQLite3Database", WARNING) << "No database connected in Query";
        return false;
    }
    if (m_state == EXECUTED)
    {
        // The reset also clears earlier bindings, so the first binding after an execution starts
        // from no values. Later bindings see PREPARED and keep what is already bound.
        resetResult();
    }
    // Waits while another thread prepares on this connection.
    boost::unique_lock<boost::mutex> lock;
    m_database->lockMutex(lock);
    if (m_needsReprepare)
    {
        m_database->prepareResult(*this, m_sql);
    }
    return true;
}

// Logs the value with the connection's last error, rewinds the statement, and always returns false
// so each binder can return its result directly.
bool SQLite3QueryResult::bindFailed(const std::string& valueText)
{
    SCO_LOG("SQLite3Database", ERROR) << "Failed to bind parameter " << valueText << " : "
                                      << (m_database != nullptr ? m_database->getLastError() : std::string());
    if (m_statement != nullptr)
    {
        sqlite3_reset(m_statement);
    }
    return false;
}

bool SQLite3QueryResult::bindParameter(int index, int value)
{
    if (!prepareForBind())
    {
        return false;
    }
    // A statement still null after prepareForBind fails the binding just like an SQLite error.
    if (m_statement == nullptr || sqlite3_bind_int(m_statement, index, value) != SQLITE_OK)
    {
        return bindFailed(std::to_string(value));
    }
    // A bound statement is ready to be executed again.
    m_state = PREPARED;
    return true;
}

bool SQLite3QueryResult::bindParameter(int index, std::string value)
{
    if (!prepareForBind())
    {
        return false;
    }
    // SQLITE_TRANSIENT makes SQLite copy the text, since value dies when this call returns; -1
    // makes it read up to the terminating zero.
    if (m_statement == nullptr ||
        sqlite3_bind_text(m_statement, index, value.c_str(), -1, SQLITE_TRANSIENT) != SQLITE_OK)
    {
        return bindFailed(value);
    }
    m_state = PREPARED;
    return true;
}

bool SQLite3QueryResult::bindParameter(int index, float value)
{
    if (!prepareForBind())
    {
        return false;
    }
    // The float is widened to double, the type SQLite binds real numbers as.
    if (m_statement == nullptr || sqlite3_bind_double(m_statement, index, static_cast<double>(value)) != SQLITE_OK)
    {
        std::ostringstream text;
        text << value;
        return bindFailed(text.str());
    }
    m_state = PREPARED;
    return true;
}

int SQLite3QueryResult::getNumberOfRows()
{
    // SQLite gives no row count without stepping through every row, so this only warns and returns
    // 0.
    SCO_LOG("SQLite3Database", WARNING) << "Function is not supported for SQLite3";
    return 0;
}

int SQLite3QueryResult::getNumberOfColumns()
{
    return m_statement != nullptr ? sqlite3_column_count(m_statement) : 0;
}

std::string SQLite3QueryResult::getValueForInsert(int /*row*/, int /*column*/,
                                                  const DatabaseConnectionBase::SQL_variableIdentifiers_t& /*identifiers*/)
{
    SCO_LOG("SQLite3Database", WARNING) << "Function is not supported for SQLite3";
    return std::string();
}

bool SQLite3QueryResult::columnInRange(int column) const
{
    // Called only after moveToRow has checked that the statement is not null.
    return column >= 0 && column < sqlite3_column_count(m_statement);
}

bool SQLite3QueryResult::getValueTemplate(int column, float& out)
{
    // No null check on the cell: SQLite reads a NULL cell as 0.0.
    out = static_cast<float>(sqlite3_column_double(m_statement, column));
    return true;
}

bool SQLite3QueryResult::getValueTemplate(int column, int& out)
{
    out = sqlite3_column_int(m_statement, column);
    return true;
}

bool SQLite3QueryResult::getValueTemplate(int column, std::string& out)
{
    // A NULL cell has no text: it reads as the empty text.
    const unsigned char* text = sqlite3_column_text(m_statement, column);
    if (text == nullptr)
    {
        out.clear();
    }
    else
    {
        // The length comes from sqlite3_column_bytes, asked after the text, so embedded zero bytes
        // are kept.
        out.assign(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(m_statement, column)));
    }
    return true;
}

// Steps forward until m_currentRow equals row, then checks the column. It needs an executed
// statement whose last step gave a row. Example: the current row is 0 and row 2 is asked for, so
// two steps follow and each must give SQLITE_ROW. If the second gives SQLITE_DONE, only two rows
// exist and this returns false.
bool SQLite3QueryResult::moveToRow(int row, int column)
{
    if (m_state != EXECUTED || m_lastStepResult != SQLITE_ROW || m_statement == nullptr)
    {
        return false;
    }
    while (row != m_currentRow)
    {
        if (row < m_currentRow)
        {
            SCO_LOG("SQLite3Database", DEBUG) << "There are no more rows to iterate. row=" << row
                                              << " currentRow=" << m_currentRow;
            return false;
        }
        // The counter moves before the step, so after a failed step it names the row that could
        // not be reached.
        ++m_currentRow;
        m_lastStepResult = sqlite3_step(m_statement);
        // Running out of rows is not logged as an error. m_lastStepResult is now SQLITE_DONE, so
        // every later read fails at the first check.
        if (m_lastStepResult == SQLITE_DONE)
        {
            return false;
        }
        if (m_lastStepResult != SQLITE_ROW)
        {
            SCO_LOG("SQLite3Database", ERROR) << "Failed to getValue for row=" << row << " column=" << column
                                              << " Error - "
                                              << (m_database != nullptr ? m_database->getLastError() : std::string());
            return false;
        }
    }
    return columnInRange(column);
}

template <typename T>
bool SQLite3QueryResult::getValueBase(int row, int column, T& out)
{
    if (!moveToRow(row, column))
    {
        return false;
    }
    return getValueTemplate(column, out);
}

bool SQLite3QueryResult::getValue(int row, int column, std::string& out)
{
    return getValueBase(row, column, out);
}

bool SQLite3QueryResult::getValue(int row, int column, int& out)
{
    return getValueBase(row, column, out);
}

bool SQLite3QueryResult::getValue(int row, int column, float& out)
{
    return getValueBase(row, column, out);
}

// Returns null on any failure. Each successful call stores one more copy, so reading the same cell
// twice keeps two texts until the next reset or execution.
const char* SQLite3QueryResult::getValue(int row, int column)
{
    std::string text;
    if (!getValueBase(row, column, text))
    {
        return nullptr;
    }
    m_returnedTexts.push_back(text);
    return m_returnedTexts.back().c_str();
}

} // namespace sco
} // namespace zarn
