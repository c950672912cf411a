#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "LibSql/Source/QueryResultBase.h"

struct sqlite3_stmt;

namespace zarn {
namespace sco {

class SQLite3Database;
struct SQLite3StatementRegistry;

// A statement prepared on an SQLite connection, its bindings and its forward
// row cursor. The connection prepares and steps it; this class binds and reads.
//
// When the connection closes its file (a restored backup, or the connection
// going away) it finalizes this statement first. A result whose connection
// reopened is compiled again from its text by the next binding or execution,
// so callers keep their prepared queries across a restore.
//
// Used by one thread at a time (the one holding its query); a binding waits
// for the connection's mutex.
class SQLite3QueryResult : public QueryResultBase
{
public:
    enum State : int32_t
    {
        NOT_PREPARED = 0,
        PREPARED = 1,
        EXECUTED = 2
    };

    SQLite3QueryResult();
    ~SQLite3QueryResult() override;
    SQLite3QueryResult(const SQLite3QueryResult&) = delete;
    SQLite3QueryResult& operator=(const SQLite3QueryResult&) = delete;

    void resetResult() override;
    bool isQueryResultOk() override;
    bool bindParameter(int index, int value) override;
    bool bindParameter(int index, std::string value) override;
    bool bindParameter(int index, float value) override;
    int getNumberOfRows() override;
    int getNumberOfColumns() override;
    // The text handed out stays valid until the next execution of this
    // result (or its reset), not for the life of the result: the texts of one
    // execution are released by the next, so a long-lived query does not grow.
    const char* getValue(int row, int column) override;
    bool getValue(int row, int column, std::string& out) override;
    bool getValue(int row, int column, int& out) override;
    bool getValue(int row, int column, float& out) override;
    std::string getValueForInsert(int row, int column,
                                  const DatabaseConnectionBase::SQL_variableIdentifiers_t& identifiers) override;

    // Used by the connection.
    void setExecutionResult(int result);
    void setDatabase(SQLite3Database* connection, const std::shared_ptr<SQLite3StatementRegistry>& registry);
    SQLite3Database* getDatabase() const { return m_database; }
    sqlite3_stmt* getStatement() const { return m_statement; }
    sqlite3_stmt*& getStatementRef() { return m_statement; }
    bool isPrepared() const { return m_state != NOT_PREPARED; }
    void setPreparedState();
    int32_t getState() const { return m_state; }
    int32_t getLastStepResult() const { return m_lastStepResult; }
    // The text the statement was compiled from, kept to compile it again.
    const std::string& getSql() const { return m_sql; }
    void setSql(const std::string& sql) { m_sql = sql; }
    bool needsReprepare() const { return m_needsReprepare; }
    // Called by the connection under its registry lock before it closes its
    // file: finalizes the statement; with detach the connection is forgotten.
    void releaseStatement(bool detach);

private:
    bool prepareForBind();
    bool bindFailed(const std::string& valueText);
    void finalizeStatement();
    bool moveToRow(int row, int column);
    bool columnInRange(int column) const;
    bool getValueTemplate(int column, float& out);
    bool getValueTemplate(int column, int& out);
    bool getValueTemplate(int column, std::string& out);
    template <typename T>
    bool getValueBase(int row, int column, T& out);

    sqlite3_stmt* m_statement;
    int32_t m_lastStepResult;
    int32_t m_currentRow;
    int32_t m_state;
    SQLite3Database* m_database;
    // Texts handed out as C texts, valid until the next reset or execution; a
    // list, so earlier ones stay where they are.
    std::list<std::string> m_returnedTexts;
    std::string m_sql;
    bool m_needsReprepare;
    std::shared_ptr<SQLite3StatementRegistry> m_registry;
};

} // namespace sco
} // namespace zarn
