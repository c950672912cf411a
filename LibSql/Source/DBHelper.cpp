/*
 * Runs helper queries on the main connection that it shares with the handler, and builds SQL array
 * literals from files or vectors. Names the caller passes in for tables, columns and statements
 * are checked as identifiers before they are spliced into SQL text, while values go through bound
 * parameters. Executions go through the handler's static executeQuery, which holds the
 * connection's mutex, and results are read back cell by cell as text or an integer.
 */
#include "LibSql/Source/DBHelper.h"

#include <fstream>
#include <iostream>

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/replace.hpp>
#include <boost/thread/lock_types.hpp>
#include <boost/thread/mutex.hpp>

#include "LibLogger/Source/Logger.h"
#include "LibSql/Source/DBBaseHandler.h"
#include "LibSql/Source/DBBaseHandlerConfig.h"
#include "LibSql/Source/DatabaseConnectionBase.h"
#include "LibSql/Source/ScopedQuery.h"

namespace zarn {
namespace sco {

namespace {
const char* const kComponent = "TrainingSetLoader";
}

DBHelper::DBHelper(DBBaseHandlerConfig& settings, boost::shared_ptr<DatabaseConnectionBase> connection)
    : m_settings(settings), m_connection(connection)
{
}

// Accepts A-Z, a-z and underscore anywhere and digits after the first character: "t_1" passes,
// while "1t", "a-b" and the empty name fail. Quotes, spaces and dots are refused, so a checked
// name cannot close the surrounding SQL text.
bool DBHelper::isValidIdentifier(const std::string& name)
{
    if (name.empty())
    {
        return false;
    }
    for (size_t i = 0; i < name.size(); ++i)
    {
        const char c = name[i];
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !(digit && i > 0))
        {
            return false;
        }
    }
    return true;
}

bool DBHelper::checkIdentifier(const std::string& name)
{
    if (isValidIdentifier(name))
    {
        return true;
    }
    SCO_LOG(kComponent, ERROR) << "Refused name, not an SQL identifier: " << name;
    return false;
}

// The mutex is held only for the compile; binding happens after it is released. Parameter 1 is the
// first placeholder, here :table_name.
bool DBHelper::prepareWithText(ScopedQuery& query, const std::string& value)
{
    DatabaseConnectionBase* raw = m_connection ? m_connection->getRawConnectionPtr() : nullptr;
    if (raw == nullptr)
    {
        SCO_LOG(kComponent, ERROR) << "No database connection";
        return false;
    }
    {
        boost::unique_lock<boost::mutex> lock;
        raw->lockMutex(lock);
        if (!raw->prepareQuery(query))
        {
            return false;
        }
    }
    return query.bindParameter(1, value);
}

bool DBHelper::tableExists(const std::string& table, bool& exists)
{
    SCO_LOG(kComponent, DEBUG) << "Check existence of " << table;
    ScopedQuery query("SELECT COUNT(*) FROM information_schema.tables WHERE table_name = :table_name", true);
    int count = 0;
    // The conditions short-circuit, so an invalid name is never sent. exists is written only on
    // success, and on failure the caller's value is left as it was.
    if (!checkIdentifier(table) || !prepareWithText(query, table) || !selectSingleValueAsInt(query, count))
    {
        SCO_LOG(kComponent, DEBUG) << "Failed to check existence of: " << table
                                   << " with query: " << query.getFormattedQuery();
        return false;
    }
    exists = count != 0;
    return true;
}

bool DBHelper::renameTable(const std::string& oldName, const std::string& newName)
{
    SCO_LOG(kComponent, DEBUG) << "Rename table: " << oldName << ", to: " << newName;
    if (!checkIdentifier(oldName) || !checkIdentifier(newName))
    {
        return false;
    }
    // The names are spliced into the text by formatting, not bound, which is why both were checked
    // above.
    ScopedQuery query("ALTER TABLE %1% RENAME TO %2%", true);
    query % oldName % newName;
    if (!DBBaseHandler::executeQuery(m_connection, query, m_settings))
    {
        SCO_LOG(kComponent, ERROR) << "Failed to execute rename query: " << query.getFormattedQuery();
        return false;
    }
    return true;
}

std::vector<std::string> DBHelper::getTableColumnTypes(const std::string& table)
{
    std::vector<std::string> types;
    ScopedQuery query(
        "SELECT data_type FROM information_schema.columns WHERE table_name = :table_name ORDER BY ordinal_position;",
        true);
    // An empty result comes from an invalid name, a failed query or a table without columns alike;
    // rows with no cells are skipped.
    if (!checkIdentifier(table))
    {
        return types;
    }
    if (!prepareWithText(query, table))
    {
        SCO_LOG(kComponent, ERROR) << "Failed to execute query: " << query.getFormattedQuery();
        return types;
    }
    Rows rows;
    if (executeQueryAndRetrieveTuples(query, rows))
    {
        for (const std::vector<std::string>& row : rows)
        {
            if (!row.empty())
            {
                types.push_back(row[0]);
            }
        }
    }
    return types;
}

bool DBHelper::stripLeadingZeroes(const std::string& table, const std::string& column)
{
    if (!checkIdentifier(table) || !checkIdentifier(column))
    {
        return false;
    }
    // In the format, %% yields one percent sign, so the pattern is '0%', which matches values
    // starting with a zero. trim removes every leading zero: '007' becomes '7' and '000' becomes
    // the empty text.
    ScopedQuery query("UPDATE %1% SET %2% = trim(leading '0' from %2%) WHERE %2% LIKE '0%%'", true);
    query % table % column;
    if (!DBBaseHandler::executeQuery(m_connection, query, m_settings))
    {
        std::cerr << "Failed to strip leading zeroes" << std::endl;
        return false;
    }
    return true;
}

bool DBHelper::prepareInsertStatement(const std::string& statementName, const std::string& table)
{
    if (!checkIdentifier(statementName) || !checkIdentifier(table))
    {
        return false;
    }
    // Column types come from the database in column order. For types integer and text this builds
    // PREPARE name (integer, text) AS INSERT INTO table VALUES ($1, $2).
    const std::vector<std::string> types = getTableColumnTypes(table);
    std::string typesText;
    std::string placeholders;
    for (size_t i = 0; i < types.size(); ++i)
    {
        if (i > 0)
        {
            typesText += ", ";
            placeholders += ", ";
        }
        typesText += types[i];
        placeholders += "$" + std::to_string(i + 1);
    }
    ScopedQuery query("PREPARE %1% (%2%) AS INSERT INTO %3% VALUES (%4%)", true);
    query % statementName % typesText % table % placeholders;
    if (!DBBaseHandler::executeQuery(m_connection, query, m_settings))
    {
        SCO_LOG(kComponent, ERROR) << "Failed to execute prepare insertment query: " << query.getFormattedQuery();
        return false;
    }
    return true;
}

bool DBHelper::executeQueryAndRetrieveTuples(const ScopedQuery& query, Rows& rows)
{
    // Executes a copy so the caller's query is left as given; rows is cleared only after success,
    // so on failure it keeps its old content.
    ScopedQuery copy(query);
    if (!DBBaseHandler::executeQuery(m_connection, copy, m_settings))
    {
        SCO_LOG(kComponent, ERROR) << "Failed to execute query: " << copy.getFormattedQuery();
        return false;
    }
    rows.clear();
    // Rows are read forward until there is none; a NULL cell is the empty text.
    const int columns = copy.getNumberOfColumns();
    // With no columns the loop does not run and rows stays empty; a row that fails part-way ends
    // the read and its partial cells are dropped.
    for (int row = 0; columns > 0; ++row)
    {
        std::vector<std::string> cells;
        for (int column = 0; column < columns; ++column)
        {
            std::string cell;
            if (!copy.getValue(row, column, cell))
            {
                return true;
            }
            cells.push_back(cell);
        }
        rows.push_back(cells);
    }
    return true;
}

bool DBHelper::selectSingleValueAsInt(const ScopedQuery& query, int& value)
{
    ScopedQuery copy(query);
    // Reads the first cell of the first row; a missing row or a failed conversion gives false, and
    // the message speaks of a count whatever the query was.
    if (!DBBaseHandler::executeQuery(m_connection, copy, m_settings) || !copy.getValue(0, 0, value))
    {
        std::cerr << "Failed to select count" << std::endl;
        return false;
    }
    return true;
}

void DBHelper::readFromFileIntoVector(const std::string& path, std::vector<std::string>& lines)
{
    std::ifstream file(path.c_str());
    // A file that cannot be opened leaves lines unchanged without an error; new lines are appended
    // after any already there, and empty ones are skipped.
    if (!file.is_open())
    {
        return;
    }
    std::string line;
    while (std::getline(file, line))
    {
        if (!line.empty())
        {
            lines.push_back(line);
        }
    }
}

void DBHelper::readFromFileIntoSQLArrayString(const std::string& path, std::string& text, const std::string& separator)
{
    std::vector<std::string> lines;
    readFromFileIntoVector(path, lines);
    vectorToSQLArrayString(lines, text, separator);
}

void DBHelper::vectorToSQLArrayString(const std::vector<std::string>& items, std::string& text,
                                      const std::string& separator)
{
    // An empty vector leaves text unchanged rather than writing ().
    if (items.empty())
    {
        return;
    }
    std::string joined;
    for (size_t i = 0; i < items.size(); ++i)
    {
        if (i > 0)
        {
            joined += separator;
        }
        // Each single quote is doubled for SQL: with separator "','", the items a and it's give
        // ('a','it''s').
        joined += boost::algorithm::replace_all_copy(items[i], "'", "''");
    }
    text = "('" + joined + "')";
}

std::string DBHelper::toLower(std::string text)
{
    // The text is taken by value, and its copy is lowercased with the default locale.
    boost::algorithm::to_lower(text);
    return text;
}

} // namespace sco
} // namespace zarn
