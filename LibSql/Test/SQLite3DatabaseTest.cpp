/*
 * Tests SQLite3Database on its own. The tests cover opening by the default name or failing to
 * open, how prepare and execute treat bad, empty or multiple statements, the integrity check, the
 * backup suffix pattern, and lending each connection's mutex to a caller's lock. Each test makes
 * its own SqlTestFolder and reads results back through the folder's raw helpers or its log.
 */
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <boost/filesystem.hpp>
#include <boost/thread/lock_types.hpp>
#include <boost/thread/mutex.hpp>
#include <gtest/gtest.h>

#include "LibSql/Source/DBBaseHandlerConfig.h"
#include "LibSql/Source/SQLite3/SQLite3Database.h"
#include "LibSql/Source/ScopedQuery.h"
#include "LibSql/Test/SqlTestFolder.h"

namespace zarn {
namespace sco {
namespace {

TEST(SQLite3DatabaseTest, TheDefaultNameOpensAFileInTheWorkingDirectory)
{
    test::SqlTestFolder folder;
    char previous[4096];
    ASSERT_NE(nullptr, ::getcwd(previous, sizeof(previous)));
    // chdir changes the whole process's working directory, so the relative default name resolves
    // inside the dat folder. The inner scope closes the database before the directory is changed
    // back.
    ASSERT_EQ(0, ::chdir(folder.dat().c_str()));
    {
        DBBaseHandlerConfig config;
        SQLite3Database db(config.m_databaseName);
        EXPECT_TRUE(db.isConnected());
        // getRawConnectionPtr returns the object itself, and it does so also when the open has
        // failed.
        EXPECT_EQ(&db, db.getRawConnectionPtr());
        ScopedQuery create("CREATE TABLE t (id INTEGER)", true);
        db.executeQuery(create);
        EXPECT_TRUE(create.isQueryResultOk());
    }
    ASSERT_EQ(0, ::chdir(previous));
    EXPECT_TRUE(boost::filesystem::exists(folder.dat() + "/quolex"));
    EXPECT_TRUE(folder.logHas("Database has been opened"));
}

TEST(SQLite3DatabaseTest, AFileThatCannotBeOpenedLeavesAClosedConnection)
{
    test::SqlTestFolder folder;
    // The parent folders do not exist, so the open fails. The object is still built, marked as not
    // connected.
    SQLite3Database db(folder.root() + "/missing/folder/x.db");
    EXPECT_FALSE(db.isConnected());
    EXPECT_EQ(&db, db.getRawConnectionPtr());
    EXPECT_TRUE(folder.logHas("Failed to open database \"" + folder.root() + "/missing/folder/x.db\" error: 14 - "));
    ScopedQuery query("SELECT 1", true);
    EXPECT_FALSE(db.prepareQuery(query));
    db.executeQuery(query);
    EXPECT_FALSE(query.isQueryResultOk());
    // Executing on a closed connection sets this last error.
    EXPECT_EQ("Database is not open", db.getLastError());
    bool corrupt = false;
    // With no connection the check cannot run, so it returns false.
    EXPECT_FALSE(db.performSelfCheck(corrupt));
}

TEST(SQLite3DatabaseTest, OnlyTheFirstOfTwoStatementsRuns)
{
    test::SqlTestFolder folder;
    SQLite3Database db(folder.db());
    // Only the first statement in the text runs; the rest is ignored and the result is still
    // reported as ok.
    ScopedQuery query("CREATE TABLE a (x INTEGER); CREATE TABLE b (x INTEGER);", true);
    db.executeQuery(query);
    EXPECT_TRUE(query.isQueryResultOk());
    EXPECT_EQ(1, test::SqlTestFolder::rawInt(folder.db(), "SELECT COUNT(*) FROM sqlite_master WHERE name = 'a'"));
    EXPECT_EQ(0, test::SqlTestFolder::rawInt(folder.db(), "SELECT COUNT(*) FROM sqlite_master WHERE name = 'b'"));
}

TEST(SQLite3DatabaseTest, PrepareFailuresAreLoggedAndLeaveTheQueryNotOk)
{
    test::SqlTestFolder folder;
    SQLite3Database db(folder.db());
    // A syntax error, an unknown table, empty text and a comment alone all fail to prepare, and
    // executing them afterwards is not ok either.
    for (const char* text : {"SELEC 1", "SELECT x FROM nowhere", "", "  -- only a comment"})
    {
        ScopedQuery query(text, true);
        EXPECT_FALSE(db.prepareQuery(query)) << text;
        EXPECT_FALSE(query.isQueryResultOk()) << text;
        db.executeQuery(query);
        EXPECT_FALSE(query.isQueryResultOk()) << text;
    }
    EXPECT_TRUE(folder.logHas("Failed to prepare database command SELECT x FROM nowhere : no such table: nowhere"));
}

TEST(SQLite3DatabaseTest, AQueryWhoseTableAppearedLaterIsPreparedAgainByItsExecution)
{
    test::SqlTestFolder folder;
    SQLite3Database db(folder.db());
    ScopedQuery select("SELECT COUNT(*) FROM t", true);
    // Preparing fails while t is missing. The later execution prepares the query again, which then
    // succeeds with a count of 0.
    EXPECT_FALSE(db.prepareQuery(select));
    ScopedQuery create("CREATE TABLE t (x INTEGER)", true);
    db.executeQuery(create);
    db.executeQuery(select);
    int count = -1;
    ASSERT_TRUE(select.getValue(0, 0, count));
    EXPECT_EQ(0, count);
}

TEST(SQLite3DatabaseTest, TheIntegrityCheckTellsSoundFromDamaged)
{
    test::SqlTestFolder folder;
    {
        SQLite3Database db(folder.db());
        ScopedQuery create("CREATE TABLE t (x TEXT)", true);
        db.executeQuery(create);
        bool corrupt = true;
        EXPECT_TRUE(db.performSelfCheck(corrupt));
        EXPECT_FALSE(corrupt);
        EXPECT_TRUE(folder.logHas("performSelfCheck did not find any corruption in database!"));
    }
    // Not a database at all: the check cannot even start, which is corruption too.
    test::SqlTestFolder::overwrite(folder.db(), 0, "this is no SQLite file!");
    SQLite3Database damaged(folder.db());
    bool corrupt = false;
    // On a file that is no database, the check still returns true because it reached a result, and
    // that result is corruption.
    EXPECT_TRUE(damaged.performSelfCheck(corrupt));
    EXPECT_TRUE(corrupt);
    EXPECT_TRUE(folder.logHas("performSelfCheck found corruption in database!"));
}

TEST(SQLite3DatabaseTest, BackupSuffixesAreRecognised)
{
    struct Case
    {
        const char* suffix;
        bool valid;
    };
    // By these cases a suffix is any one character, 8 digits, any one character, 6 digits, any one
    // character and then exactly DAY, WEK or MTH. A shorter or longer tag, or a letter among the
    // digits, is refused.
    const Case cases[] = {
        {"_20240131_235959_DAY", true},  {"_20240131_235959_WEK", true},  {"_20240131_235959_MTH", true},
        {"x20240131x235959xDAY", true},  {"_20240131_235959_YRS", false}, {"_2024013a_235959_DAY", false},
        {"_20240131_23595b_DAY", false}, {"_20240131_235959_DA", false},  {"_20240131_235959_DAYS", false},
        {"", false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.valid, SQLite3Database::isTimestampValid(c.suffix)) << c.suffix;
    }
}

TEST(SQLite3DatabaseTest, TheMutexIsLentToTheCaller)
{
    test::SqlTestFolder folder;
    SQLite3Database first(folder.db("a"));
    SQLite3Database second(folder.db("b"));
    boost::unique_lock<boost::mutex> lock;
    first.lockMutex(lock);
    EXPECT_TRUE(lock.owns_lock());
    // Taking another connection's mutex into the same lock lets go of the first.
    second.lockMutex(lock);
    boost::unique_lock<boost::mutex> again;
    first.lockMutex(again);
    EXPECT_TRUE(again.owns_lock());
}

TEST(SQLite3DatabaseTest, MovingTheLockToAnotherConnectionReleasesTheFirstBeforeWaiting)
{
    test::SqlTestFolder folder;
    SQLite3Database first(folder.db("a"));
    SQLite3Database second(folder.db("b"));
    boost::unique_lock<boost::mutex> lock;
    first.lockMutex(lock);
    boost::mutex* firstMutex = lock.mutex();

    // Another thread holds the second connection and then wants the first: it
    // gets it only if the lock below lets go of the first before it waits.
    std::atomic<bool> holdsSecond(false);
    std::atomic<bool> gotFirst(false);
    // The other thread holds the second connection's mutex and then tries the first one for up to
    // 2 seconds.
    std::thread other([&] {
        boost::unique_lock<boost::mutex> otherLock;
        second.lockMutex(otherLock);
        holdsSecond = true;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < deadline)
        {
            if (firstMutex->try_lock())
            {
                gotFirst = true;
                firstMutex->unlock();
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    while (!holdsSecond)
    {
        std::this_thread::yield();
    }
    // This blocks until the other thread lets go of the second mutex. If the first mutex were
    // still held here, the other thread would give up at its deadline and gotFirst would stay
    // false.
    second.lockMutex(lock);
    EXPECT_TRUE(lock.owns_lock());
    lock.unlock();
    other.join();
    EXPECT_TRUE(gotFirst);
}

} // namespace
} // namespace sco
} // namespace zarn
