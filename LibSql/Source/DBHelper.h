#pragma once

#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

namespace zarn {
namespace sco {

class DatabaseConnectionBase;
class ScopedQuery;
struct DBBaseHandlerConfig;

// Helper operations over one connection: table look-ups written for a server
// with information_schema and server-side PREPARE, row readers and small text
// utilities. Values are bound as parameters; table, column and statement names
// must match [A-Za-z_][A-Za-z0-9_]* or the operation is refused.
// No lock of its own: each statement holds the connection's mutex while it runs.
class DBHelper
{
public:
    typedef std::vector<std::vector<std::string>> Rows;

    // The settings must outlive the helper.
    DBHelper(DBBaseHandlerConfig& settings, boost::shared_ptr<DatabaseConnectionBase> connection);

    bool tableExists(const std::string& table, bool& exists);
    bool renameTable(const std::string& oldName, const std::string& newName);
    std::vector<std::string> getTableColumnTypes(const std::string& table);
    bool stripLeadingZeroes(const std::string& table, const std::string& column);
    bool prepareInsertStatement(const std::string& statementName, const std::string& table);
    bool executeQueryAndRetrieveTuples(const ScopedQuery& query, Rows& rows);
    bool selectSingleValueAsInt(const ScopedQuery& query, int& value);

    void readFromFileIntoVector(const std::string& path, std::vector<std::string>& lines);
    void readFromFileIntoSQLArrayString(const std::string& path, std::string& text, const std::string& separator);
    // ('a','b') from a and b with the separator "','"; quotes inside items are doubled.
    void vectorToSQLArrayString(const std::vector<std::string>& items, std::string& text,
                                const std::string& separator);
    std::string toLower(std::string text);

    static bool isValidIdentifier(const std::string& name);

private:
    bool prepareWithText(ScopedQuery& query, const std::string& value);
    bool checkIdentifier(const std::string& name);

    DBBaseHandlerConfig& m_settings;
    boost::shared_ptr<DatabaseConnectionBase> m_connection;
};

} // namespace sco
} // namespace zarn
