/*
 * Runs the SQLite3 query result layer through ScopedQuery against a real database file in a
 * temporary SqlTestFolder. Each test gets a fresh table t with three rows, where row 2 holds only
 * its key. Tests prepare a query, bind parameters by position, execute it, and read cells by row
 * and column. They check the values read, how NULL cells read, that rows are only read forward,
 * how rebinding works, and the log lines the layer writes. Some results are checked with raw
 * SQLite reads from the same file, which do not go through the layer.
 */
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "LibSql/Source/SQLite3/SQLite3Database.h"
#include "LibSql/Source/SQLite3/SQLite3QueryResult.h"
#include "LibSql/Source/ScopedQuery.h"
#include "LibSql/Test/SqlTestFolder.h"

namespace zarn {
namespace sco {
namespace {

class QueryResultTest : public ::testing::Test
{
protected:
    // m_folder is declared before m_db, so it is built first: its path exists and the logger
    // writes into it before the database opens m_folder.db().
    QueryResultTest() : m_db(m_folder.db())
    {
        run("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, weight REAL, count INTEGER)");
        // Row 2 has NULL in every column except its key; the null test reads it.
        run("INSERT INTO t VALUES (1, 'apple', 150.5, 3), (2, NULL, NULL, NULL), (3, 'pear', 99.9, 7)");
    }

    void run(const std::string& text)
    {
        // The true asks for tabs to be removed, as ScopedQueryTest shows; these statements have
        // none.
        ScopedQuery query(text, true);
        m_db.executeQuery(query);
        // In a void helper, a failed ASSERT returns only from run, so the constructor still goes
        // on to the next statement.
        ASSERT_TRUE(query.isQueryResultOk()) << text << ": " << m_db.getLastError();
    }

    test::SqlTestFolder m_folder;
    SQLite3Database m_db;
};

TEST_F(QueryResultTest, BoundParametersSelectTheRowsAndCellsReadAsEachType)
{
    ScopedQuery query("SELECT id, name, weight, count FROM t WHERE id >= :first ORDER BY id", true);
    ASSERT_TRUE(m_db.prepareQuery(query));
    // Parameters are bound by position starting at 1, so index 1 is :first; with the value 1 all
    // three rows match.
    ASSERT_TRUE(query.bindParameter(1, 1));
    m_db.executeQuery(query);
    ASSERT_TRUE(query.isQueryResultOk());
    EXPECT_EQ(4, query.getNumberOfColumns());

    int id = 0;
    std::string name;
    float weight = 0;
    int count = 0;
    // The first argument is the result row and the second the column, both counted from 0.
    ASSERT_TRUE(query.getValue(0, 0, id));
    ASSERT_TRUE(query.getValue(0, 1, name));
    ASSERT_TRUE(query.getValue(0, 2, weight));
    ASSERT_TRUE(query.getValue(0, 3, count));
    EXPECT_EQ(1, id);
    EXPECT_EQ("apple", name);
    EXPECT_FLOAT_EQ(150.5f, weight);
    EXPECT_EQ(3, count);
    // An int read of a REAL cell gives its integral part.
    ASSERT_TRUE(query.getValue(0, 2, id));
    EXPECT_EQ(150, id);
}

TEST_F(QueryResultTest, NullCellsReadAsZeroAndAsTheEmptyText)
{
    ScopedQuery query("SELECT name, weight, count FROM t WHERE id = 2", true);
    m_db.executeQuery(query);
    // The outputs start non-empty and non-zero, so the checks show that a NULL cell overwrites
    // them rather than leaving them as they were.
    std::string name = "previous";
    float weight = 1;
    int count = 1;
    ASSERT_TRUE(query.getValue(0, 0, name));
    ASSERT_TRUE(query.getValue(0, 1, weight));
    ASSERT_TRUE(query.getValue(0, 2, count));
    EXPECT_EQ("", name);
    EXPECT_EQ(0.0f, weight);
    EXPECT_EQ(0, count);
    // Read without an output argument, a NULL cell comes back as a non-null pointer to an empty
    // string.
    const char* text = query.getValue(0, 0);
    ASSERT_NE(nullptr, text);
    EXPECT_STREQ("", text);
}

TEST_F(QueryResultTest, RowsAreReadStrictlyForward)
{
    ScopedQuery query("SELECT id FROM t ORDER BY id", true);
    m_db.executeQuery(query);
    int id = 0;
    EXPECT_TRUE(query.getValue(0, 0, id));
    // Reading the current row again is allowed; once row 1 is read, row 0 is behind the cursor, so
    // the next read is false and is logged.
    EXPECT_TRUE(query.getValue(0, 0, id));
    EXPECT_TRUE(query.getValue(1, 0, id));
    EXPECT_EQ(2, id);
    EXPECT_FALSE(query.getValue(0, 0, id));
    EXPECT_TRUE(m_folder.logHas("There are no more rows to iterate. row=0 currentRow=1"));
    // Asking for row 2 after row 1 works; a column out of range does not.
    EXPECT_FALSE(query.getValue(2, 7, id));
    EXPECT_TRUE(query.getValue(2, 0, id));
    EXPECT_EQ(3, id);
}

TEST_F(QueryResultTest, ReadingPastTheEndIsFalseWithoutALogLine)
{
    ScopedQuery query("SELECT id FROM t ORDER BY id", true);
    m_db.executeQuery(query);
    // The log is emptied so that the check below sees only lines written by the reads that follow.
    m_folder.clearLog();
    int id = 0;
    // Row 5 lies past the three rows. After that, even row 0 reads false, the result stays ok, and
    // unlike a backward read nothing is logged.
    EXPECT_FALSE(query.getValue(5, 0, id));
    EXPECT_FALSE(query.getValue(0, 0, id));
    EXPECT_TRUE(query.isQueryResultOk());
    EXPECT_FALSE(m_folder.logHas("no more rows"));
}

TEST_F(QueryResultTest, StatementsWithoutRowsAreOkAndReadNothing)
{
    // An INSERT returns no rows, and this SELECT matches none; both count as ok.
    for (const char* text : {"INSERT INTO t (id) VALUES (10)", "SELECT id FROM t WHERE id = 99"})
    {
        ScopedQuery query(text, true);
        m_db.executeQuery(query);
        EXPECT_TRUE(query.isQueryResultOk()) << text;
        int id = 0;
        std::string name;
        EXPECT_FALSE(query.getValue(0, 0, id)) << text;
        EXPECT_FALSE(query.getValue(0, 0, name)) << text;
        EXPECT_EQ(nullptr, query.getValue(0, 0)) << text;
    }
}

TEST_F(QueryResultTest, BindingAfterAnExecutionClearsEarlierBindings)
{
    ScopedQuery insert("INSERT INTO t (id, name, count) VALUES (:id, :name, :count)", true);
    ASSERT_TRUE(m_db.prepareQuery(insert));
    ASSERT_TRUE(insert.bindParameter(1, 20));
    ASSERT_TRUE(insert.bindParameter(2, std::string("plum")));
    ASSERT_TRUE(insert.bindParameter(3, 5));
    // First run: row 20 gets 'plum' and 5.
    m_db.executeQuery(insert);
    ASSERT_TRUE(insert.isQueryResultOk());
    // Executing again without binding runs the same values again (and fails
    // on the key); binding the key only leaves the other two NULL.
    m_db.executeQuery(insert);
    // The same bindings are used again for id 20, so the primary key rejects the insert.
    EXPECT_FALSE(insert.isQueryResultOk());
    ASSERT_TRUE(insert.bindParameter(1, 21));
    m_db.executeQuery(insert);
    ASSERT_TRUE(insert.isQueryResultOk());

    // The rows are checked through a separate SQLite connection, not through the layer under test.
    EXPECT_EQ("plum", test::SqlTestFolder::rawText(m_folder.db(), "SELECT name FROM t WHERE id = 20"));
    // This yields 1 only if both columns of row 21 are NULL, which shows the earlier bindings were
    // cleared.
    EXPECT_EQ(1, test::SqlTestFolder::rawInt(m_folder.db(), "SELECT name IS NULL AND count IS NULL FROM t WHERE id = 21"));
}

TEST_F(QueryResultTest, AFloatIsBoundAsTheDoubleNearestToTheFloat)
{
    ScopedQuery insert("INSERT INTO t (id, weight) VALUES (30, :weight)", true);
    ASSERT_TRUE(m_db.prepareQuery(insert));
    ASSERT_TRUE(insert.bindParameter(1, 0.1f));
    m_db.executeQuery(insert);
    ASSERT_TRUE(insert.isQueryResultOk());
    // 0.1f widened to double differs from the double 0.1 but lies within 1e-7 of it; the query
    // yields 1 only if both hold.
    EXPECT_EQ(1, test::SqlTestFolder::rawInt(m_folder.db(), "SELECT weight <> 0.1 AND abs(weight - 0.1) < 1e-7 FROM t WHERE id = 30"));
}

TEST_F(QueryResultTest, ReturnedTextsStayValidUntilTheReset)
{
    ScopedQuery query("SELECT name FROM t WHERE name IS NOT NULL ORDER BY id", true);
    m_db.executeQuery(query);
    // Both pointers are kept while the cursor steps on to row 1, and both still compare equal to
    // their texts afterwards.
    const char* first = query.getValue(0, 0);
    const char* second = query.getValue(1, 0);
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, second);
    EXPECT_STREQ("apple", first);
    EXPECT_STREQ("pear", second);
    // The cast is needed to reach the SQLite3-specific state; it gives null if the result has
    // another type.
    auto* result = dynamic_cast<SQLite3QueryResult*>(query.getResult().get());
    ASSERT_NE(nullptr, result);
    EXPECT_EQ(SQLite3QueryResult::EXECUTED, result->getState());
    // resetResult takes the statement from EXECUTED back to PREPARED.
    result->resetResult();
    EXPECT_EQ(SQLite3QueryResult::PREPARED, result->getState());
}

TEST_F(QueryResultTest, BindingWithoutAConnectionOrAStatementFails)
{
    // A default-constructed result has no database connection.
    SQLite3QueryResult detached;
    EXPECT_FALSE(detached.bindParameter(1, 5));
    EXPECT_TRUE(m_folder.logHas("No database connected in Query"));

    ScopedQuery unprepared("SELECT 1", true);
    // This query never went through prepareQuery, so it has nothing to bind to.
    EXPECT_FALSE(unprepared.bindParameter(1, 5));
    EXPECT_FALSE(unprepared.isQueryResultOk());

    ScopedQuery broken("SELECT nothing FROM nowhere WHERE x = :x", true);
    // Preparing fails because the table does not exist. The expected bind log line carries the 5
    // passed as the value.
    EXPECT_FALSE(m_db.prepareQuery(broken));
    EXPECT_FALSE(broken.bindParameter(1, 5));
    EXPECT_TRUE(m_folder.logHas("Failed to bind parameter 5 : "));
    EXPECT_FALSE(broken.isQueryResultOk());
}

TEST_F(QueryResultTest, RowCountAndInsertValuesAreNotSupported)
{
    ScopedQuery query("SELECT id FROM t", true);
    m_db.executeQuery(query);
    // Three unsupported calls give fixed answers, but only two "not supported" log lines are
    // expected for them.
    EXPECT_EQ(0, query.getNumberOfRows());
    EXPECT_EQ("", query.getValueForInsert(0, 0, DatabaseConnectionBase::SQL_VARIABLE_NONE));
    EXPECT_EQ(nullptr, query.getNumberOfAffectedRows());
    EXPECT_EQ(2u, m_folder.logCount("Function is not supported for SQLite3"));
}

} // namespace
} // namespace sco
} // namespace zarn
