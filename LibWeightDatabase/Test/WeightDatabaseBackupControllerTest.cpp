/*
 * Tests the backup controller's pure helpers first: command splitting with the master address put
 * in for each $, the delay to the next run, reading the backup time and masking secrets in logged
 * commands. The BackupRunTest fixture then runs real /bin/sh scripts through a controller bound to
 * a local weight store in a temp folder, which holds one barcode "own" at 100. Each run is judged
 * by log lines counted by the fixture and by the store's weights after the controller is
 * destroyed. Most run tests force a run with updateMasterDatabase and wait for a second scheduling
 * line before leaving the inner block.
 */
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "LibLogger/Test/WaitFor.h"
#include "LibWeightDatabase/Source/HeuristicDatabase/HeuristicWeightDatabase.h"
#include "LibWeightDatabase/Source/HeuristicDatabase/LocalWeightDatabase.h"
#include "LibWeightDatabase/Source/HeuristicDatabase/WeightDatabaseBackupController.h"
#include "LibWeightDatabase/Source/HeuristicDatabase/WeightStorageAlgorithms.h"
#include "LibWeightDatabase/Test/WeightDatabaseTestSupport.h"

namespace zarn {
namespace sco {
namespace weightDatabase {
namespace {

using boost::posix_time::duration_from_string;

// The cases show the splitting rules. Words are split on spaces and tabs, and empty words are
// dropped. Each $ becomes the address, so "$$" holds it twice and an empty address leaves only the
// rest of the word. A command of only whitespace gives no arguments.
TEST(WeightDatabaseBackupControllerTest, DollarIsReplacedInEveryArgument)
{
    typedef std::vector<std::string> Words;
    EXPECT_EQ((Words{"fetch", "10.0.0.1", "--from=10.0.0.1:/dat", "10.0.0.110.0.0.1"}),
              WeightDatabaseBackupController::commandArguments(" fetch  $\t--from=$:/dat $$ ", "10.0.0.1"));
    EXPECT_EQ((Words{"fetch", "--from=:/dat"}),
              WeightDatabaseBackupController::commandArguments("fetch $ --from=$:/dat", ""));
    // Shell syntax is nothing but text in an argument.
    EXPECT_EQ((Words{"fetch", "a;reboot", "a;reboot(x)"}),
              WeightDatabaseBackupController::commandArguments("fetch $ $(x)", "a;reboot"));
    EXPECT_TRUE(WeightDatabaseBackupController::commandArguments("  ", "x").empty());
}

// The table fits delay = backup + offset − now, plus one day when that is negative. The sum is not
// wrapped: 23:55 + 00:10 seen at 00:05 gives 24:05 − 00:05 = 24:00, not zero. Backup 03:30 with
// offset 00:02 gives 00:01 at 03:31, but 03:32 − 03:33 is negative, so 03:33 gives 23:59.
TEST(WeightDatabaseBackupControllerTest, NextRunIsAPureFunctionOfTheTimeOfDay)
{
    // Every field is a text for duration_from_string, so fractions such as 23:59:59.5 work.
    struct Case
    {
        const char* backup;
        const char* now;
        const char* offset;
        const char* delay;
    };
    const std::vector<Case> cases = {
        {"03:30:00", "03:00:00", "00:00:00", "00:30:00"},    {"03:30:00", "04:00:00", "00:00:00", "23:30:00"},
        {"03:30:00", "03:30:00", "00:00:00", "00:00:00"},    {"03:30:00", "03:31:00", "00:02:00", "00:01:00"},
        {"03:30:00", "03:33:00", "00:02:00", "23:59:00"},    {"23:55:00", "00:05:00", "00:10:00", "24:00:00"},
        {"00:00:00", "23:59:59.5", "00:00:00", "00:00:00.5"}, {"00:00:00", "12:00:00", "00:10:00", "12:10:00"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(duration_from_string(c.delay),
                  WeightDatabaseBackupController::delayToRun(duration_from_string(c.backup),
                                                             duration_from_string(c.now),
                                                             duration_from_string(c.offset)))
            << c.backup << " " << c.now << " " << c.offset;
    }
}

// Covers three kinds of text. Empty gives midnight silently, unreadable text gives midnight with a
// format error, and an hour past 23 is reduced, so 25:00 gives 01:00 with a note.
TEST(WeightDatabaseBackupControllerTest, BackupTimeTextsAreReadSafely)
{
    test::ScopedLogDirectory logs;
    // Empty is the default: not configured, midnight without an error.
    EXPECT_EQ(duration_from_string("00:00:00"), HeuristicWeightDatabase::parseBackupTime(""));
    // This is checked before the bad texts are parsed, so an ERROR here could only come from the
    // empty one.
    EXPECT_EQ(std::string::npos, logs.text().find("ERROR"));
    EXPECT_EQ(duration_from_string("03:30:00"), HeuristicWeightDatabase::parseBackupTime("03:30"));
    EXPECT_EQ(duration_from_string("00:00:00"), HeuristicWeightDatabase::parseBackupTime("half past three"));
    EXPECT_EQ(duration_from_string("01:00:00"), HeuristicWeightDatabase::parseBackupTime("25:00"));
    EXPECT_NE(std::string::npos, logs.text().find("Erroneous format of weight database backup time"));
    EXPECT_NE(std::string::npos, logs.text().find("taken modulo 24 h"));
}

// The value after -p, the value after --password= and the user:password part before @ each become
// ****. A command with none of these comes back unchanged, $ included.
TEST(WeightDatabaseBackupControllerTest, SecretsAreMaskedInTheLog)
{
    EXPECT_EQ("mysqldump -p **** --password=**** scp ****@$:/dat/weights.db",
              WeightDatabaseBackupController::maskSecrets(
                  "mysqldump -p s3cret --password=abc scp user:pw@$:/dat/weights.db"));
    EXPECT_EQ("fetch $ /dat", WeightDatabaseBackupController::maskSecrets("fetch $ /dat"));
}

class BackupRunTest : public ::testing::Test
{
protected:
    BackupRunTest()
    {
        // m_filter is declared before m_store, so the reference the store takes is to a
        // constructed object; it is set up here before the store's init.
        m_filter.init(30, 5.5f, 0.2f, 1.0f, 0.01f);
        m_store.setDataFolder(m_folder.dat());
        m_store.init(false);
        // The station's own weight: it tells whether a restore replaced the store with the
        // master's data.
        m_store.update("own", 100);
    }

    std::string script(const std::string& name, const std::string& body)
    {
        const std::string path = (m_folder.root() / name).string();
        test::writeFile(path, "#!/bin/sh\n" + body);
        // owner_all sets the permissions to read, write and execute for the owner only, which is
        // enough for the controller to run the script.
        boost::filesystem::permissions(path, boost::filesystem::owner_all);
        return path;
    }

    // Counts log lines that contain the text, each line once however often the text appears in it.
    int count(const std::string& text)
    {
        int found = 0;
        for (const std::string& line : m_logs.lines())
        {
            found += line.find(text) != std::string::npos;
        }
        return found;
    }

    test::ScopedLogDirectory m_logs;
    test::WeightDatabaseFolder m_folder;
    WeightStorageAlgorithms m_filter;
    LocalWeightDatabase m_store{m_filter};
};

TEST_F(BackupRunTest, AForcedRunFetchesTheMastersFileAndRestoresIt)
{
    // The master's file, fetched by the operator's command.
    const std::string masterFile = (m_folder.root() / "master.db").string();
    ASSERT_TRUE(test::execFile(masterFile, "CREATE TABLE weights ( barcode TEXT PRIMARY KEY NOT NULL, weight REAL NOT "
                                           "NULL, deviation REAL NOT NULL, number INTEGER NOT NULL ); INSERT INTO "
                                           "weights VALUES ('shared', 850, 0, 1);"));
    // The script exits 3 unless its first argument is the address, then copies $2 to $3. The
    // command's " $ " puts the address first, followed by the master file and the store's backup
    // name.
    const std::string fetch = script("fetch.sh", "test \"$1\" = 10.9.8.7 || exit 3\ncp \"$2\" \"$3\"\n");
    {
        WeightDatabaseBackupController controller(m_store);
        controller.init(boost::posix_time::hours(3), fetch + " $ " + masterFile + " " + m_store.backupName(),
                        "10.9.8.7");
        controller.updateMasterDatabase("10.9.8.7");
        // Init logs one scheduling line (see AStopStartsNoLastRun), so a second one marks the
        // forced run as done. The block then destroys the controller before the store is read.
        ASSERT_TRUE(test::waitFor([this] { return count("Next weight database backup scheduled") >= 2; }));
    }
    EXPECT_EQ(1, count("Remote Weight Database successfully fetched!!"));
    int weight = 0;
    int deviation = 0;
    m_store.get("shared", weight, deviation);
    EXPECT_EQ(850, weight);
    m_store.get("own", weight, deviation);
    // "own" is no longer in the restored file, so get reports weight 0.
    EXPECT_EQ(0, weight) << "the station now holds the master's weights";
}

TEST_F(BackupRunTest, AFailingCommandIsLoggedWithItsRawStatusAndTheRestoreFollows)
{
    const std::string fail = script("fail.sh", "exit 1\n");
    {
        WeightDatabaseBackupController controller(m_store);
        controller.init(boost::posix_time::hours(3), fail + " -p secret", "10.9.8.7");
        controller.updateMasterDatabase("10.9.8.7");
        ASSERT_TRUE(test::waitFor([this] { return count("Next weight database backup scheduled") >= 2; }));
    }
    // 256 is the raw wait status of exit 1 (the exit code shifted left by eight bits), logged as
    // is rather than as an exit code.
    EXPECT_EQ(1, count("Failed to fetch Remote Weight Database, result was: 256"));
    EXPECT_EQ(1, count("Command was: " + fail + " -p ****"));
    // The password given after -p appears only masked, in no log line.
    EXPECT_EQ(0, count("secret"));
    EXPECT_EQ(1, count("Database successfully restored"));
    int weight = 0;
    int deviation = 0;
    m_store.get("own", weight, deviation);
    // The restore after the failure leaves the store with its own weight.
    EXPECT_EQ(100, weight);
}

TEST_F(BackupRunTest, TheCommandInheritsNoDescriptorAboveStandardError)
{
    // As a log file or a listening socket of the controller would be.
    const int held = ::open(m_store.fileName().c_str(), O_RDONLY);
    // fd 100 becomes the only descriptor on the store's file once the original is closed. The
    // script exits 7 if it can see fd 100 under /proc, so the success line proves the descriptor
    // was not inherited.
    ASSERT_EQ(100, ::dup2(held, 100));
    ::close(held);
    const std::string check = script("check.sh", "test -e /proc/$$/fd/100 && exit 7\nexit 0\n");
    {
        WeightDatabaseBackupController controller(m_store);
        controller.init(boost::posix_time::hours(3), check, "10.9.8.7");
        controller.updateMasterDatabase("10.9.8.7");
        ASSERT_TRUE(test::waitFor([this] { return count("Next weight database backup scheduled") >= 2; }));
    }
    ::close(100);
    EXPECT_EQ(1, count("Remote Weight Database successfully fetched!!"));
}

TEST_F(BackupRunTest, AHangingCommandIsKilledAtDestruction)
{
    // Ignores SIGTERM, as do the sleeps it starts: only SIGKILL ends it.
    const std::string hang = script("hang.sh", "trap '' TERM\nwhile true; do sleep 0.05; done\n");
    // The whole block, including destruction, must end within 5 s even though the script never
    // exits on SIGTERM.
    const auto before = std::chrono::steady_clock::now();
    {
        WeightDatabaseBackupController controller(m_store);
        controller.setKillGracePeriodMs(200);
        controller.init(boost::posix_time::hours(3), hang, "10.9.8.7");
        controller.updateMasterDatabase("10.9.8.7");
        // Waiting for this line makes the destruction happen while the command is still running.
        ASSERT_TRUE(test::waitFor([this] { return count("Execute database backup command") >= 1; }));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    // The killed run logs no restore step.
    EXPECT_EQ(0, count("Restore from database backup")) << "a stop ends the run";
}

TEST_F(BackupRunTest, AStopStartsNoLastRun)
{
    {
        // Nothing forces a run here, so the only scheduling line is init's, and destroying the
        // controller must not start a backup.
        WeightDatabaseBackupController controller(m_store);
        controller.init(boost::posix_time::hours(3), "", "");
        ASSERT_EQ(1, count("Next weight database backup scheduled"));
    }
    EXPECT_EQ(0, count("Create database backup"));
}

} // namespace
} // namespace weightDatabase
} // namespace sco
} // namespace zarn
