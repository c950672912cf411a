#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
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
#include "LibSql/Test/SqlTestFolder.h"

extern char** environ;

namespace zarn {
namespace sco {
namespace {

namespace fs = boost::filesystem;
using test::SqlTestFolder;

const char* const kChildDatabase = "SCO_SQL_CRASH_DATABASE";
const char* const kChildLog = "SCO_SQL_CRASH_LOG";
const int kChildFd = 100;
const int kRowsPerTransaction = 200;

void tell(const std::string& line)
{
    const std::string text = line + "\n";
    if (::write(kChildFd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
    {
        ::_exit(3);
    }
}

// The child: started as this test program by the crash test below. Writes
// transactions of rows and makes backups until it is killed; reports every
// commit ("C <last id>") and the start and end of every backup ("B", "b").
TEST(CrashChild, DISABLED_WritesAndBacksUpUntilKilled)
{
    const char* database = std::getenv(kChildDatabase);
    const char* log = std::getenv(kChildLog);
    ASSERT_NE(nullptr, database);
    ASSERT_NE(nullptr, log);
    Logger::setLogBaseDirPath(log);
    Logger::setReportLevel(Logger::WARNING);

    DBBaseHandlerConfig config;
    config.m_databaseName = database;
    config.m_connectionType = 1;
    config.m_numberOfThreads = 0;
    config.m_maxDailyBackups = 2;
    config.m_maxWeeklyBackups = 2;
    config.m_maxMonthlyBackups = 2;
    DBBaseHandler handler(config);
    ASSERT_TRUE(handler.executeQuery("CREATE TABLE IF NOT EXISTS rows (id INTEGER PRIMARY KEY, payload TEXT)"));
    ScopedQuery last("SELECT COALESCE(MAX(id), 0) FROM rows", true);
    ASSERT_TRUE(handler.executeQuery(last));
    int id = 0;
    ASSERT_TRUE(last.getValue(0, 0, id));
    ScopedQuery insert("INSERT INTO rows (id, payload) VALUES (:id, :payload)", true);
    ASSERT_TRUE(handler.prepareQuery(insert));
    const std::string payload(500, 'p');
    // Bounded, although the test kills it long before.
    for (int round = 0; round < 2000; ++round)
    {
        ASSERT_TRUE(handler.executeQuery("BEGIN"));
        for (int i = 0; i < kRowsPerTransaction; ++i)
        {
            ASSERT_TRUE(insert.bindParameter(1, ++id));
            ASSERT_TRUE(insert.bindParameter(2, payload));
            ASSERT_TRUE(handler.executeQuery(insert));
        }
        ASSERT_TRUE(handler.executeQuery("COMMIT"));
        tell("C " + std::to_string(id));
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

ChildRun runAndKill(const SqlTestFolder& folder, int commitsBeforeKill, KillPoint point, int delayUs)
{
    const bool inBackup = point != KillPoint::WRITING;
    ChildRun run;
    char self[4096] = {};
    if (::readlink("/proc/self/exe", self, sizeof(self) - 1) <= 0)
    {
        ADD_FAILURE() << "readlink failed";
        return run;
    }
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry)
    {
        environment.push_back(*entry);
    }
    environment.push_back(std::string(kChildDatabase) + "=" + folder.db());
    environment.push_back(std::string(kChildLog) + "=" + folder.root() + "/log");
    std::vector<char*> envp;
    for (std::string& entry : environment)
    {
        envp.push_back(&entry[0]);
    }
    envp.push_back(nullptr);
    std::string filter = "--gtest_filter=CrashChild.DISABLED_WritesAndBacksUpUntilKilled";
    std::string disabled = "--gtest_also_run_disabled_tests";
    char* argv[] = {self, &filter[0], &disabled[0], nullptr};

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
    {
        ADD_FAILURE() << "pipe2 failed";
        return run;
    }
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0)
    {
        // Never outlive the test, whatever happens to it.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
        {
            ::_exit(1);
        }
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, STDOUT_FILENO);
        ::dup2(fds[1], kChildFd);
        ::execve(self, argv, envp.data());
        ::_exit(127);
    }
    ::close(fds[1]);

    std::string buffer;
    int commits = 0;
    bool inProgressBackup = false;
    bool stop = false;
    while (!stop)
    {
        pollfd wait{fds[0], POLLIN, 0};
        if (::poll(&wait, 1, 60000) <= 0)
        {
            ADD_FAILURE() << "the child reported nothing for 60 s";
            break;
        }
        char chunk[256];
        const ssize_t got = ::read(fds[0], chunk, sizeof(chunk));
        if (got <= 0)
        {
            ADD_FAILURE() << "the child ended by itself";
            break;
        }
        buffer.append(chunk, static_cast<size_t>(got));
        for (size_t end = buffer.find('\n'); end != std::string::npos && !stop; end = buffer.find('\n'))
        {
            const std::string line = buffer.substr(0, end);
            buffer.erase(0, end + 1);
            if (line.compare(0, 2, "C ") == 0)
            {
                run.lastCommitted = std::stoi(line.substr(2));
                ++commits;
                stop = !inBackup && commits >= commitsBeforeKill;
            }
            else if (line == "B")
            {
                inProgressBackup = true;
                stop = inBackup && commits >= commitsBeforeKill;
            }
            else if (line == "b")
            {
                inProgressBackup = false;
            }
        }
    }
    if (stop)
    {
        const std::string copy = folder.db() + ".backup-tmp";
        for (int waited = 0; point == KillPoint::BACKUP_COPYING && !fs::exists(copy) && waited < 40000; ++waited)
        {
            ::usleep(50);
        }
        ::usleep(static_cast<useconds_t>(delayUs));
        // Whatever arrived until the kill still counts as committed.
        ::kill(child, SIGKILL);
        run.killed = true;
        char chunk[256];
        ssize_t got = 0;
        while ((got = ::read(fds[0], chunk, sizeof(chunk))) > 0)
        {
            buffer.append(chunk, static_cast<size_t>(got));
        }
        for (size_t end = buffer.find('\n'); end != std::string::npos; end = buffer.find('\n'))
        {
            const std::string line = buffer.substr(0, end);
            buffer.erase(0, end + 1);
            if (line.compare(0, 2, "C ") == 0)
            {
                run.lastCommitted = std::stoi(line.substr(2));
            }
            inProgressBackup = line == "B" || (inProgressBackup && line != "b");
        }
        run.killedInBackup = inProgressBackup;
        run.copyLeftBehind = fs::exists(copy);
    }
    else
    {
        ::kill(child, SIGKILL);
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return run;
}

TEST(CrashTest, AKilledWriterLeavesASoundDatabaseWithEveryCommittedRow)
{
    SqlTestFolder folder;
    std::mt19937 random(20240131);
    int killsInBackup = 0;
    int killsInCopy = 0;
    int previous = 0;
    const KillPoint points[] = {KillPoint::WRITING, KillPoint::BACKUP, KillPoint::WRITING, KillPoint::BACKUP_COPYING};
    // Eight rounds, then (rarely needed, on a busy machine) a few more until
    // one kill has landed while a copy was being written.
    for (int round = 0; round < 8 || (killsInCopy == 0 && round < 14); ++round)
    {
        const KillPoint point = round < 8 ? points[round % 4] : KillPoint::BACKUP_COPYING;
        const int commits = 2 + static_cast<int>(random() % 6);
        const int delayUs = static_cast<int>(random() % (point == KillPoint::BACKUP ? 15000 : 2000));
        const ChildRun run = runAndKill(folder, commits, point, delayUs);
        ASSERT_TRUE(run.killed) << "round " << round;
        killsInBackup += run.killedInBackup ? 1 : 0;
        killsInCopy += run.copyLeftBehind ? 1 : 0;
        ASSERT_GT(run.lastCommitted, previous);
        previous = run.lastCommitted;

        SCOPED_TRACE("round " + std::to_string(round));
        EXPECT_EQ("ok", SqlTestFolder::rawText(folder.db(), "pragma integrity_check"));
        // Every reported commit is there; whatever else is there came in whole transactions.
        EXPECT_EQ(run.lastCommitted,
                  SqlTestFolder::rawInt(folder.db(), "SELECT COUNT(*) FROM rows WHERE id <= " +
                                                         std::to_string(run.lastCommitted)));
        const long long total = SqlTestFolder::rawInt(folder.db(), "SELECT COUNT(*) FROM rows");
        EXPECT_EQ(0, total % kRowsPerTransaction);
        EXPECT_EQ(total, SqlTestFolder::rawInt(folder.db(), "SELECT MAX(id) FROM rows"));

        // Every dated copy is whole and sound; a copy cut short is only ever a temporary file.
        for (const std::string& name : folder.datEntries())
        {
            if (name.size() == std::string("weights.db").size() + 20 && name.compare(0, 8, "weights_") == 0)
            {
                const std::string path = folder.dat() + "/" + name;
                EXPECT_EQ("ok", SqlTestFolder::rawText(path, "pragma integrity_check")) << name;
                EXPECT_EQ(0, SqlTestFolder::rawInt(path, "SELECT COUNT(*) FROM rows") % kRowsPerTransaction) << name;
            }
        }
    }
    EXPECT_GT(killsInBackup, 0);
    EXPECT_GT(killsInCopy, 0);
    bool anyCopy = false;
    for (const std::string& name : folder.datEntries())
    {
        anyCopy = anyCopy || name.compare(0, 8, "weights_") == 0;
    }
    EXPECT_TRUE(anyCopy);
}

} // namespace
} // namespace sco
} // namespace zarn
