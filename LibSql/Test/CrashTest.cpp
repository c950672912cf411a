/*
 * Checks that a SQLite handler killed at random moments, while writing or while backing up, leaves
 * a database that passes the integrity check, holds every reported commit and contains only whole
 * transactions. KillableChild reruns the disabled CrashChild test as a separate process and passes
 * it paths through environment variables. The child reports its progress as lines, and runAndKill
 * reads those lines to choose when to kill it. After each kill, the main test inspects the
 * database and its dated copies. All rounds share one folder, so each child continues from the
 * rows the previous one left.
 */
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "LibLogger/Source/Logger.h"
#include "LibSql/Source/DBBaseHandler.h"
#include "LibSql/Source/SQLite3/SQLite3Database.h"
#include "LibSql/Source/ScopedQuery.h"
#include "LibSql/Test/KillableChild.h"
#include "LibSql/Test/SqlTestFolder.h"

namespace zarn {
namespace sco {
namespace {

namespace fs = boost::filesystem;
using test::SqlTestFolder;

// Passed to the child as "NAME=value" entries; the child reads them back with getenv.
const char* const kChildDatabase = "SCO_SQL_CRASH_DATABASE";
const char* const kChildLog = "SCO_SQL_CRASH_LOG";
// Every count check below relies on rows arriving only in blocks of this size.
const int kRowsPerTransaction = 200;

void tell(const std::string& line)
{
    test::KillableChild::report(line);
}

// The child: started as this test program by the crash test below. Writes
// transactions of rows and makes backups until it is killed; reports every
// commit ("C <last id>") and the start and end of every backup ("B", "b").
TEST(CrashChild, DISABLED_WritesAndBacksUpUntilKilled)
{
    // Both variables are set only by runAndKill. The DISABLED_ prefix keeps gtest from running
    // this test on its own, and a run without the variables fails these asserts.
    const char* database = std::getenv(kChildDatabase);
    const char* log = std::getenv(kChildLog);
    ASSERT_NE(nullptr, database);
    ASSERT_NE(nullptr, log);
    Logger::setLogBaseDirPath(log);
    Logger::setReportLevel(Logger::WARNING);

    DBBaseHandlerConfig config;
    config.m_databaseName = database;
    config.m_connectionType = 1;
    // No workers, so every statement runs on the handler's own connection.
    config.m_numberOfThreads = 0;
    config.m_maxDailyBackups = 2;
    config.m_maxWeeklyBackups = 2;
    config.m_maxMonthlyBackups = 2;
    DBBaseHandler handler(config);
    ASSERT_TRUE(handler.executeQuery("CREATE TABLE IF NOT EXISTS rows (id INTEGER PRIMARY KEY, payload TEXT)"));
    // Resumes numbering after the highest existing id; COALESCE yields 0 for an empty table. If
    // earlier runs left 1200 rows, the first insert here uses id 1201.
    ScopedQuery last("SELECT COALESCE(MAX(id), 0) FROM rows", true);
    ASSERT_TRUE(handler.executeQuery(last));
    int id = 0;
    ASSERT_TRUE(last.getValue(0, 0, id));
    ScopedQuery insert("INSERT INTO rows (id, payload) VALUES (:id, :payload)", true);
    // Prepared once and then rebound for every row, so each iteration only binds and executes.
    ASSERT_TRUE(handler.prepareQuery(insert));
    const std::string payload(500, 'p');
    // Bounded, although the test kills it long before.
    for (int round = 0; round < 2000; ++round)
    {
        // Each round is one explicit transaction; a kill before COMMIT must leave none of its 200
        // rows behind.
        ASSERT_TRUE(handler.executeQuery("BEGIN"));
        for (int i = 0; i < kRowsPerTransaction; ++i)
        {
            ASSERT_TRUE(insert.bindParameter(1, ++id));
            ASSERT_TRUE(insert.bindParameter(2, payload));
            ASSERT_TRUE(handler.executeQuery(insert));
        }
        ASSERT_TRUE(handler.executeQuery("COMMIT"));
        // Reported only after COMMIT succeeded, so the parent may treat every id it reads here as
        // committed.
        tell("C " + std::to_string(id));
        // Rounds 3, 7, 11 and so on, i.e. after every fourth commit, bracket a backup between "B"
        // and "b".
        if (round % 4 == 3)
        {
            tell("B");
            ASSERT_TRUE(handler.createDatabaseBackup());
            tell("b");
        }
    }
}

enum class KillPoint
{
    WRITING,        // a delay after the given number of commits
    BACKUP,         // a delay after the next backup started
    BACKUP_COPYING, // a delay after the next backup's copy appeared
};

struct ChildRun
{
    int lastCommitted = 0;
    bool killed = false;
    bool killedInBackup = false;
    bool copyLeftBehind = false;
};

// Starts a child and reads its lines until the kill condition holds. For copy kills it then waits
// for the temporary copy to appear, sleeps delayUs and kills the child. Finally it drains any
// lines that were still in flight. killed stays false if the child never reached the condition.
ChildRun runAndKill(const SqlTestFolder& folder, int commitsBeforeKill, KillPoint point, int delayUs)
{
    const bool inBackup = point != KillPoint::WRITING;
    ChildRun run;
    test::KillableChild child("CrashChild.DISABLED_WritesAndBacksUpUntilKilled",
                              {std::string(kChildDatabase) + "=" + folder.db(),
                               std::string(kChildLog) + "=" + folder.root() + "/log"});
    if (!child.started())
    {
        ADD_FAILURE() << "the child did not start";
        return run;
    }
    int commits = 0;
    bool inProgressBackup = false;
    bool stop = false;
    std::string line;
    while (!stop)
    {
        // Fails when the child stays silent for too long or exits on its own.
        if (!child.nextLine(line))
        {
            ADD_FAILURE() << "the child reported nothing for 60 s, or ended by itself";
            break;
        }
        if (line.compare(0, 2, "C ") == 0)
        {
            run.lastCommitted = std::stoi(line.substr(2));
            ++commits;
            // For a WRITING kill with commitsBeforeKill 3, the loop stops right after the third
            // "C" line.
            stop = !inBackup && commits >= commitsBeforeKill;
        }
        else if (line == "B")
        {
            inProgressBackup = true;
            // Backups start after commits 4, 8, 12 and so on, because the child's round counter
            // restarts with each process. With commitsBeforeKill 2 to 4 the kill follows the "B"
            // after commit 4; with 5 to 7 it follows the one after commit 8.
            stop = inBackup && commits >= commitsBeforeKill;
        }
        else if (line == "b")
        {
            inProgressBackup = false;
        }
    }
    // Reached only after the failure break. The run comes back with killed false, so the caller's
    // assert fails.
    if (!stop)
    {
        return run;
    }
    const std::string copy = folder.db() + ".backup-tmp";
    // Only for BACKUP_COPYING: polls up to 40000 times, at least 50 µs apart, for the temporary
    // copy. Other kill points skip the loop.
    for (int waited = 0; point == KillPoint::BACKUP_COPYING && !fs::exists(copy) && waited < 40000; ++waited)
    {
        ::usleep(50);
    }
    ::usleep(static_cast<useconds_t>(delayUs));
    child.kill();
    run.killed = true;
    // Whatever arrived until the kill still counts as committed.
    while (child.nextLine(line, 1000))
    {
        if (line.compare(0, 2, "C ") == 0)
        {
            run.lastCommitted = std::stoi(line.substr(2));
        }
        // "B" opens a backup and "b" closes it; any other line leaves the state as it was.
        inProgressBackup = line == "B" || (inProgressBackup && line != "b");
    }
    // True when the last "B" seen had no matching "b", i.e. the kill landed during a backup.
    run.killedInBackup = inProgressBackup;
    run.copyLeftBehind = fs::exists(copy);
    return run;
}

TEST(CrashTest, AKilledWriterLeavesASoundDatabaseWithEveryCommittedRow)
{
    SqlTestFolder folder;
    // A fixed seed makes the commit counts and delays the same on every run.
    std::mt19937 random(20240131);
    int killsInBackup = 0;
    int killsInCopy = 0;
    int previous = 0;
    const KillPoint points[] = {KillPoint::WRITING, KillPoint::BACKUP, KillPoint::WRITING, KillPoint::BACKUP_COPYING};
    // Eight rounds, then (rarely needed, on a busy machine) a few more until
    // one kill has landed while a copy was being written.
    for (int round = 0; round < 8 || (killsInCopy == 0 && round < 14); ++round)
    {
        // Rounds beyond the first eight use only BACKUP_COPYING, since they exist only to get a
        // kill during copying.
        const KillPoint point = round < 8 ? points[round % 4] : KillPoint::BACKUP_COPYING;
        // Between 2 and 7 commits before the kill.
        const int commits = 2 + static_cast<int>(random() % 6);
        // Backup kills wait up to 15 ms; the other kill points wait up to 2 ms.
        const int delayUs = static_cast<int>(random() % (point == KillPoint::BACKUP ? 15000 : 2000));
        const ChildRun run = runAndKill(folder, commits, point, delayUs);
        ASSERT_TRUE(run.killed) << "round " << round;
        killsInBackup += run.killedInBackup ? 1 : 0;
        killsInCopy += run.copyLeftBehind ? 1 : 0;
        // Each child commits at least one block before it is killed, so the last reported id must
        // grow every round.
        ASSERT_GT(run.lastCommitted, previous);
        previous = run.lastCommitted;

        SCOPED_TRACE("round " + std::to_string(round));
        // SQLite's integrity_check returns the single text "ok" for a sound database.
        EXPECT_EQ("ok", SqlTestFolder::rawText(folder.db(), "pragma integrity_check"));
        // Every reported commit is there; whatever else is there came in whole transactions.
        EXPECT_EQ(run.lastCommitted,
                  SqlTestFolder::rawInt(folder.db(), "SELECT COUNT(*) FROM rows WHERE id <= " +
                                                         std::to_string(run.lastCommitted)));
        const long long total = SqlTestFolder::rawInt(folder.db(), "SELECT COUNT(*) FROM rows");
        // A commit whose report was lost in the kill may still be present, but only as a full
        // block of 200 rows.
        EXPECT_EQ(0, total % kRowsPerTransaction);
        // MAX(id) equal to COUNT(*) means there is no gap anywhere in the ids.
        EXPECT_EQ(total, SqlTestFolder::rawInt(folder.db(), "SELECT MAX(id) FROM rows"));

        // Every dated copy is whole and sound; a copy cut short is only ever a temporary file.
        for (const std::string& name : folder.datEntries())
        {
            // Dated copies look like "weights_" + 8 digits + "_" + 6 digits + "_" + 3 letters +
            // ".db". That makes 8+8+1+6+1+3+3 = 30 characters, which is the 10 of "weights.db"
            // plus 20; the temporary copy has a different length and is skipped.
            if (name.size() == std::string("weights.db").size() + 20 && name.compare(0, 8, "weights_") == 0)
            {
                const std::string path = folder.dat() + "/" + name;
                EXPECT_EQ("ok", SqlTestFolder::rawText(path, "pragma integrity_check")) << name;
                EXPECT_EQ(0, SqlTestFolder::rawInt(path, "SELECT COUNT(*) FROM rows") % kRowsPerTransaction) << name;
            }
        }
    }
    // The random delays must have produced at least one kill inside a backup and at least one that
    // left a temporary copy behind.
    EXPECT_GT(killsInBackup, 0);
    EXPECT_GT(killsInCopy, 0);
    bool anyCopy = false;
    for (const std::string& name : folder.datEntries())
    {
        // At least one dated copy must have been written across all the rounds.
        anyCopy = anyCopy || name.compare(0, 8, "weights_") == 0;
    }
    EXPECT_TRUE(anyCopy);
}

} // namespace
} // namespace sco
} // namespace zarn
