/*
 * Tests a DBBaseHandler that runs everything on its own single SQLite connection. It covers
 * reusing prepared statements with new bindings, reporting failures to standard error, the log and
 * getLastError, verbose output, and failure of every operation when no database is open. It also
 * covers query sets that stop at their first failure and the savepoint roll-back variants,
 * including a release refused because of another connection's lock. Queries outliving their
 * handler, backups and restores are tested last. The fixture opens a fresh database and creates
 * table w, keyed by a text barcode.
 */
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <boost/function.hpp>
#include <gtest/gtest.h>

#include "LibSql/Source/DBBaseHandler.h"
#include "LibSql/Source/ScopedQuery.h"
#include "LibSql/Source/ScopedQuerySet.h"
#include "LibSql/Test/SqlTestFolder.h"

namespace zarn {
namespace sco {
namespace {

using test::SqlTestFolder;

// No workers: every operation runs on the handler's own connection.
DBBaseHandlerConfig sqliteConfig(const std::string& path)
{
    DBBaseHandlerConfig config;
    config.m_databaseName = path;
    config.m_connectionType = 1;
    config.m_numberOfThreads = 0;
    return config;
}

class HandlerTest : public ::testing::Test
{
protected:
    // m_folder is declared first, so its database path exists before the handler opens it.
    HandlerTest() : m_handler(sqliteConfig(m_folder.db()))
    {
        EXPECT_TRUE(m_handler.executeQuery("CREATE TABLE w (barcode TEXT PRIMARY KEY, weight INTEGER)"));
    }

    // The default condition "1" counts every row.
    long long rows(const std::string& where = "1") const
    {
        return SqlTestFolder::rawInt(m_folder.db(), "SELECT COUNT(*) FROM w WHERE " + where);
    }

    SqlTestFolder m_folder;
    DBBaseHandler m_handler;
};

TEST_F(HandlerTest, PreparedStatementsRunAgainAndAgainWithNewValues)
{
    EXPECT_TRUE(m_handler.connectedToDatabase());
    // The text holds a newline and a tab; the log check further down expects the tab to be gone.
    ScopedQuery insert("INSERT INTO w (barcode, weight)\n\tVALUES (:barcode, :weight)", true);
    ScopedQuery select("SELECT weight FROM w WHERE barcode = :barcode", true);
    ASSERT_TRUE(m_handler.prepareQuery(insert));
    ASSERT_TRUE(m_handler.prepareQuery(select));
    for (int i = 0; i < 5; ++i)
    {
        // Parameters are numbered from 1. Each round rebinds both values on the same prepared
        // statement.
        ASSERT_TRUE(insert.bindParameter(1, "400000000000" + std::to_string(i)));
        ASSERT_TRUE(insert.bindParameter(2, 100 + i));
        ASSERT_TRUE(m_handler.executeQuery(insert));
    }
    // Reading back in reverse order shows that each rebind replaces the previous barcode.
    for (int i = 4; i >= 0; --i)
    {
        ASSERT_TRUE(select.bindParameter(1, "400000000000" + std::to_string(i)));
        ASSERT_TRUE(m_handler.executeQuery(select));
        int weight = 0;
        ASSERT_TRUE(select.getValue(0, 0, weight));
        EXPECT_EQ(100 + i, weight);
    }
    EXPECT_EQ(5, rows());
    EXPECT_TRUE(m_folder.logHas("Prepare Query: INSERT INTO w (barcode, weight)\\nVALUES (:barcode, :weight)"));
    EXPECT_TRUE(m_folder.logHas("Execute Query: SELECT weight FROM w WHERE barcode = :barcode"));
}

TEST_F(HandlerTest, AFailingStatementPrintsItsBlockToStandardError)
{
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(m_handler.executeQuery("SELECT * FROM nowhere"));
    // The block on standard error is the statement, then the reason, then an empty line.
    EXPECT_EQ("SQL Query failed: SELECT * FROM nowhere\nDue to: no such table: nowhere\n\n",
              ::testing::internal::GetCapturedStderr());
    EXPECT_TRUE(m_folder.logHas("SQL Query failed: SELECT * FROM nowhere due to no such table: nowhere"));
    // getLastError keeps the driver's message from the last failure.
    EXPECT_EQ("no such table: nowhere", m_handler.getLastError());

    ScopedQuery broken("SELEC 1", true);
    ::testing::internal::CaptureStderr();
    // A statement that cannot be prepared prints the same kind of block.
    EXPECT_FALSE(m_handler.prepareQuery(broken));
    EXPECT_EQ("SQL Query failed: SELEC 1\nDue to: near \"SELEC\": syntax error\n\n",
              ::testing::internal::GetCapturedStderr());
    EXPECT_TRUE(m_folder.logHas("SQL Query preparation failed: SELEC 1"));
}

TEST(HandlerVerboseTest, VerboseModePrintsStatementsAndTheirTimes)
{
    SqlTestFolder folder;
    DBBaseHandlerConfig config = sqliteConfig(folder.db());
    config.m_verbose = true;
    {
        DBBaseHandler handler(config);
        ::testing::internal::CaptureStdout();
        EXPECT_TRUE(handler.executeQuery("SELECT 1"));
        const std::string out = ::testing::internal::GetCapturedStdout();
        // With the execution time shown by default, the output ends in a time in milliseconds
        // followed by two tabs.
        EXPECT_TRUE(std::regex_match(out, std::regex("Executing query: \nSELECT 1\nExecution time: [0-9]+ms\t\t\n\n")))
            << out;
        ScopedQuery query("SELECT 2", true);
        ::testing::internal::CaptureStdout();
        EXPECT_TRUE(handler.prepareQuery(query));
        const std::string prepared = ::testing::internal::GetCapturedStdout();
        EXPECT_TRUE(std::regex_match(prepared, std::regex("Prepare query: \nSELECT 2\nExecution time: [0-9]+ms\t\t\n")))
            << prepared;
    }
    config.m_printExecutionTime = false;
    DBBaseHandler handler(config);
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(handler.executeQuery("SELECT 1"));
    // Without the time, the lines that would hold it stay empty.
    EXPECT_EQ("Executing query: \nSELECT 1\n\n\n", ::testing::internal::GetCapturedStdout());
}

TEST(HandlerConnectionTest, WithoutAnOpenDatabaseEveryOperationFails)
{
    SqlTestFolder folder;
    // The parent folders do not exist, so opening fails; connection type 0 fails before any file
    // is touched.
    DBBaseHandlerConfig unopenable = sqliteConfig(folder.root() + "/no/such/folder/w.db");
    DBBaseHandlerConfig noType = sqliteConfig(folder.db());
    noType.m_connectionType = 0;
    for (const DBBaseHandlerConfig& config : {unopenable, noType})
    {
        SCOPED_TRACE(config.m_databaseName);
        DBBaseHandler handler(config);
        EXPECT_FALSE(handler.connectedToDatabase());
        ScopedQuery query("SELECT 1", true);
        ScopedQuerySet set;
        set.addQuery("SELECT 1");
        boost::function<bool()> work = [] { return true; };
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(handler.prepareQuery(query));
        EXPECT_FALSE(handler.executeQuery(query));
        EXPECT_FALSE(handler.executeQuery("SELECT 1"));
        EXPECT_FALSE(handler.executeQuerySet(set));
        EXPECT_FALSE(handler.executeQueryFunctionWithRollBack(work));
        EXPECT_FALSE(handler.createDatabaseBackup());
        EXPECT_FALSE(handler.loadDatabaseBackup());
        ::testing::internal::GetCapturedStderr();
    }
    EXPECT_TRUE(folder.logHas("The connection type is not defined or not valid on the machine"));
    EXPECT_TRUE(folder.logHas("Unable to execute query since database connection is NULL"));
    // Neither configuration created the database file.
    EXPECT_FALSE(boost::filesystem::exists(folder.db()));
}

TEST_F(HandlerTest, AQuerySetStopsAtItsFirstFailure)
{
    ScopedQuerySet set;
    set.addQuery("INSERT INTO w VALUES ('a', 1)");
    set.addQuery("INSERT INTO nowhere VALUES ('b', 2)");
    set.addQuery("INSERT INTO w VALUES ('c', 3)");
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(m_handler.executeQuerySet(set));
    ::testing::internal::GetCapturedStderr();
    // Only the first insert stays; the set stops at the second, so the third never runs.
    EXPECT_EQ(1, rows());
    ScopedQuerySet empty;
    EXPECT_TRUE(m_handler.executeQuerySet(empty));
}

TEST_F(HandlerTest, WorkThatFailsOrThrowsIsRolledBackToTheSavepoint)
{
    ASSERT_TRUE(m_handler.executeQuery("INSERT INTO w VALUES ('kept', 1)"));
    struct Case
    {
        const char* name;
        boost::function<bool()> work;
        bool result;
        long long rowsAfter;
    };
    DBBaseHandler* handler = &m_handler;
    // In the "false" and "throws" cases the work's insert is rolled back, leaving 1 row; the
    // "true" case keeps it and leaves 2.
    const Case cases[] = {
        {"false", [handler] { return handler->executeQuery("INSERT INTO w VALUES ('x', 2)") && false; }, false, 1},
        {"throws",
         [handler]() -> bool {
             handler->executeQuery("INSERT INTO w VALUES ('x', 2)");
             throw std::runtime_error("work failed");
         },
         false, 1},
        {"true", [handler] { return handler->executeQuery("INSERT INTO w VALUES ('x', 2)"); }, true, 2},
    };
    for (const Case& c : cases)
    {
        boost::function<bool()> work = c.work;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(c.result, m_handler.executeQueryFunctionWithRollBack(work)) << c.name;
        const std::string err = ::testing::internal::GetCapturedStderr();
        // The message on standard error appears only when the work is reported as failed.
        EXPECT_EQ(c.result ? "" : "Failed to execute query function\n", err) << c.name;
        EXPECT_EQ(c.rowsAfter, rows()) << c.name;
    }
    EXPECT_TRUE(m_folder.logHas("Unexpected exception caught in executeQueryFunctionWithRollBack: work failed"));

    boost::function<bool()> empty;
    m_folder.clearLog();
    // An empty function fails before any savepoint is opened, so none appears in the log.
    EXPECT_FALSE(m_handler.executeQueryFunctionWithRollBack(empty));
    EXPECT_FALSE(m_folder.logHas("SAVEPOINT"));
}

TEST_F(HandlerTest, TheRollBackVariantsRunTheirStatementInsideTheSavepoint)
{
    ScopedQuery insert("INSERT INTO w VALUES (:barcode, :weight)", true);
    ASSERT_TRUE(m_handler.prepareQuery(insert));
    ASSERT_TRUE(insert.bindParameter(1, std::string("bound")));
    ASSERT_TRUE(insert.bindParameter(2, 42));
    EXPECT_TRUE(m_handler.executeQueryWithRollBack(insert));
    EXPECT_EQ(1, rows("barcode = 'bound' AND weight = 42"));

    ::testing::internal::CaptureStderr();
    // 'bound' already exists, so the primary key rejects this insert. In the set, the rolled-back
    // savepoint also removes 'first', so the table keeps 1 row.
    EXPECT_FALSE(m_handler.executeQueryWithRollBack("INSERT INTO w VALUES ('bound', 1)"));
    ScopedQuerySet set;
    set.addQuery("INSERT INTO w VALUES ('first', 1)");
    set.addQuery("INSERT INTO w VALUES ('bound', 1)");
    EXPECT_FALSE(m_handler.executeQuerySetWithRollBack(set));
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(1, rows());

    // Inside the caller's transaction the caller's roll-back has the last word.
    ASSERT_TRUE(m_handler.executeQuery("BEGIN"));
    // The savepoint's release happens inside the outer BEGIN, so nothing is committed until the
    // caller decides.
    EXPECT_TRUE(m_handler.executeQueryWithRollBack("INSERT INTO w VALUES ('inner', 1)"));
    ASSERT_TRUE(m_handler.executeQuery("ROLLBACK"));
    EXPECT_EQ(0, rows("barcode = 'inner'"));
}

TEST_F(HandlerTest, WorkThatCannotBeCommittedIsReportedAsFailedAndLeavesNoTransactionOpen)
{
    // A reader on a second connection keeps its shared lock: the release,
    // which commits, is refused at once.
    DBBaseHandler reader(sqliteConfig(m_folder.db()));
    ASSERT_TRUE(reader.executeQuery("INSERT INTO w VALUES ('r', 1)"));
    ASSERT_TRUE(reader.executeQuery("BEGIN"));
    {
        ScopedQuery read("SELECT * FROM w", true);
        ASSERT_TRUE(reader.executeQuery(read));

        ::testing::internal::CaptureStderr();
        // The insert itself succeeds, but the release that commits it is refused. The whole
        // statement is reported as failed and rolled back.
        EXPECT_FALSE(m_handler.executeQueryWithRollBack("INSERT INTO w VALUES ('lost', 2)"));
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(std::string::npos, err.find("Failed to release save point for roll back")) << err;
    }
    ASSERT_TRUE(reader.executeQuery("COMMIT"));
    // The refused work left nothing behind once the reader had finished.
    EXPECT_EQ(0, rows("barcode = 'lost'"));
    // The writer is not stuck in a transaction: its next statement commits.
    EXPECT_TRUE(m_handler.executeQuery("INSERT INTO w VALUES ('later', 3)"));
    EXPECT_EQ(1, rows("barcode = 'later'"));
}

TEST(HandlerLifeTest, AQueryOutlivesItsHandlerAndIsPreparedAgainOnTheNext)
{
    SqlTestFolder folder;
    // Made outside both handlers, so it outlives the first one.
    ScopedQuery insert("INSERT INTO w VALUES (:id)", true);
    {
        DBBaseHandler first(sqliteConfig(folder.db()));
        ASSERT_TRUE(first.executeQuery("CREATE TABLE w (id INTEGER)"));
        ASSERT_TRUE(first.prepareQuery(insert));
        ASSERT_TRUE(insert.bindParameter(1, 1));
        ASSERT_TRUE(first.executeQuery(insert));
    }
    // The statement went with its connection; nothing dangles.
    EXPECT_FALSE(insert.isQueryResultOk());
    // Binding fails too once the first handler's connection is gone.
    EXPECT_FALSE(insert.bindParameter(1, 2));
    DBBaseHandler second(sqliteConfig(folder.db()));
    // Preparing on the second handler attaches the same query to the new connection.
    ASSERT_TRUE(second.prepareQuery(insert));
    ASSERT_TRUE(insert.bindParameter(1, 2));
    ASSERT_TRUE(second.executeQuery(insert));
    EXPECT_EQ(2, SqlTestFolder::rawInt(folder.db(), "SELECT COUNT(*) FROM w"));
}

TEST_F(HandlerTest, TheHandlerMakesTheBackupThatIsDueToday)
{
    ASSERT_TRUE(m_handler.executeQuery("INSERT INTO w VALUES ('a', 1)"));
    EXPECT_TRUE(m_handler.createDatabaseBackup());
    std::vector<std::string> copies;
    for (const std::string& name : m_folder.datEntries())
    {
        // Every entry other than the database itself is counted as a copy.
        if (name != "weights.db")
        {
            copies.push_back(name);
        }
    }
    ASSERT_EQ(1u, copies.size());
    // Dated name: an 8-digit and a 6-digit stamp, then a 3-letter period tag.
    EXPECT_TRUE(std::regex_match(copies[0], std::regex("weights_[0-9]{8}_[0-9]{6}_(DAY|WEK|MTH)\\.db")))
        << copies[0];
    EXPECT_EQ(1, SqlTestFolder::rawInt(m_folder.dat() + "/" + copies[0], "SELECT COUNT(*) FROM w"));
    EXPECT_TRUE(m_handler.executeQuery("INSERT INTO w VALUES ('b', 2)"));
    // The restore brings back the copy, which drops 'b' again.
    EXPECT_TRUE(m_handler.loadDatabaseBackup());
    EXPECT_EQ(1, rows());
}

TEST_F(HandlerTest, ABackupLeavesAReadUnderWayAndARestoreKeepsThePreparedStatements)
{
    ScopedQuery insert("INSERT INTO w VALUES (:barcode, :weight)", true);
    ScopedQuery select("SELECT weight FROM w ORDER BY weight", true);
    ASSERT_TRUE(m_handler.prepareQuery(insert));
    ASSERT_TRUE(m_handler.prepareQuery(select));
    for (int i = 1; i <= 3; ++i)
    {
        ASSERT_TRUE(insert.bindParameter(1, "b" + std::to_string(i)));
        ASSERT_TRUE(insert.bindParameter(2, i));
        ASSERT_TRUE(m_handler.executeQuery(insert));
    }
    ASSERT_TRUE(m_handler.executeQuery(select));
    int weight = 0;
    ASSERT_TRUE(select.getValue(0, 0, weight));
    // The backup is taken while the select has only been read up to its first row.
    EXPECT_TRUE(m_handler.createDatabaseBackup());
    // The second row of the same result is still readable after the backup.
    ASSERT_TRUE(select.getValue(1, 0, weight));
    EXPECT_EQ(2, weight);

    ASSERT_TRUE(insert.bindParameter(1, std::string("lost")));
    ASSERT_TRUE(insert.bindParameter(2, 4));
    ASSERT_TRUE(m_handler.executeQuery(insert));
    // The restore drops 'lost' (weight 4), and the insert of 5 afterwards goes into the restored
    // file, so the select returns 1, 2, 3, 5.
    ASSERT_TRUE(m_handler.loadDatabaseBackup());
    EXPECT_TRUE(m_handler.connectedToDatabase());
    // The statements prepared before the restore work on the restored file.
    ASSERT_TRUE(insert.bindParameter(1, std::string("after")));
    ASSERT_TRUE(insert.bindParameter(2, 5));
    ASSERT_TRUE(m_handler.executeQuery(insert));
    ASSERT_TRUE(m_handler.executeQuery(select));
    std::vector<int> weights;
    // getValue returns false past the last row, which ends the loop.
    for (int row = 0; select.getValue(row, 0, weight); ++row)
    {
        weights.push_back(weight);
    }
    EXPECT_EQ((std::vector<int>{1, 2, 3, 5}), weights);
}

} // namespace
} // namespace sco
} // namespace zarn
