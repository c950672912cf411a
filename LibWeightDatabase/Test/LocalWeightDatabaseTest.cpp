/*
 * Tests a LocalWeightDatabase kept in a temporary data folder. They check that it learns, merges
 * and removes weights, that parallel updates of one barcode all count, and that test mode writes
 * to its own files. They also check backup and restore against missing, foreign, cut short and
 * empty files, and what init does when the file is damaged, locked or cannot be opened. Each test
 * builds its store through the fixture's open() and checks it both through get and by reading the
 * SQLite file directly.
 */
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "LibWeightDatabase/Source/HeuristicDatabase/LocalWeightDatabase.h"
#include "LibWeightDatabase/Source/HeuristicDatabase/WeightStorageAlgorithms.h"
#include "LibWeightDatabase/Test/WeightDatabaseTestSupport.h"

namespace zarn {
namespace sco {
namespace weightDatabase {
namespace {

// Each test gets a fresh log directory and data folder, so its log searches and file checks see
// only what that test did.
class LocalWeightDatabaseTest : public ::testing::Test
{
protected:
    // Every store in the tests shares this one filter, so the expected deviations (106, 107) hold
    // only for these init values.
    LocalWeightDatabaseTest() { m_filter.init(30, 5.5f, 0.2f, 1.0f, 0.01f); }

    // Builds a store on the fixture's folder and records a failed init as a test failure, but
    // still returns the store so that later checks can run.
    std::unique_ptr<LocalWeightDatabase> open(bool testMode = false)
    {
        std::unique_ptr<LocalWeightDatabase> store(new LocalWeightDatabase(m_filter));
        store->setDataFolder(m_folder.dat());
        EXPECT_TRUE(store->init(testMode));
        return store;
    }

    // get is expected to succeed even for an unknown barcode. The -1 starting values show whether
    // get wrote both outputs.
    int weightOf(LocalWeightDatabase& store, const std::string& barcode, int* deviation = nullptr)
    {
        int weight = -1;
        int spread = -1;
        EXPECT_TRUE(store.get(barcode, weight, spread));
        if (deviation != nullptr)
        {
            *deviation = spread;
        }
        return weight;
    }

    test::ScopedLogDirectory m_logs;
    test::WeightDatabaseFolder m_folder;
    WeightStorageAlgorithms m_filter;
};

// An unknown barcode reads as weight 0 and deviation 0 and is logged. One update of 500 reads back
// as 500/106. A bulk update of 510 then folds in as the mean (500+510)/2 = 505, with a row count
// of 2.
TEST_F(LocalWeightDatabaseTest, LearnsAnswersAndRemoves)
{
    auto store = open();
    int deviation = -1;
    EXPECT_EQ(0, weightOf(*store, "4006381333931", &deviation));
    EXPECT_EQ(0, deviation);
    EXPECT_NE(std::string::npos, m_logs.text().find("No weight results available for barcode: 4006381333931"));

    store->update("4006381333931", 500);
    EXPECT_EQ(500, weightOf(*store, "4006381333931", &deviation));
    EXPECT_EQ(106, deviation);
    store->updateBulk({{"4006381333931", 510}, {"7", 20}});
    EXPECT_EQ(505, weightOf(*store, "4006381333931", &deviation));
    EXPECT_EQ(107, deviation);
    // Reads the file itself rather than get, so the stored row count and the REAL weight column
    // are checked. "4006381333931" sorts before "7" as text.
    const auto rows = test::queryFile(m_folder.file("weights.db"),
                                      "SELECT barcode, weight, number FROM weights ORDER BY barcode");
    ASSERT_EQ(2u, rows.size());
    EXPECT_EQ((std::vector<std::string>{"4006381333931", "505.0", "2"}), rows[0]);

    EXPECT_TRUE(store->remove("4006381333931"));
    // Removing a barcode that was never stored still reports success.
    EXPECT_TRUE(store->remove("never-stored"));
    EXPECT_EQ(0, weightOf(*store, "4006381333931"));
    // A barcode is data, never SQL.
    store->update("x'); DROP TABLE weights; --", 5);
    // The quotes and semicolons must come back as part of the key, and the table must survive.
    EXPECT_EQ(5, weightOf(*store, "x'); DROP TABLE weights; --"));
}

// 4 threads × 5 updates each must leave the row count at 20. A lost read-modify-write would show
// as a smaller number.
TEST_F(LocalWeightDatabaseTest, ConcurrentUpdatesOfOneBarcodeAreAllFolded)
{
    auto store = open();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back([&store] {
            for (int i = 0; i < 5; ++i)
            {
                store->update("same", 100);
            }
        });
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    EXPECT_EQ((std::vector<std::vector<std::string>>{{"20"}}),
              test::queryFile(m_folder.file("weights.db"), "SELECT number FROM weights"));
}

// In test mode only the weights_test files may appear. The plain weights.db and its .bak must stay
// absent.
TEST_F(LocalWeightDatabaseTest, TestModeUsesItsOwnFiles)
{
    auto store = open(true);
    store->update("1", 100);
    EXPECT_TRUE(store->backup());
    EXPECT_TRUE(boost::filesystem::exists(m_folder.file("weights_test.db")));
    EXPECT_TRUE(boost::filesystem::exists(m_folder.file("weights_test.db.bak")));
    EXPECT_FALSE(boost::filesystem::exists(m_folder.file("weights.db")));
    EXPECT_FALSE(boost::filesystem::exists(m_folder.file("weights.db.bak")));
}

// The restore must put the table back to its state at backup time, and a get just before the
// restore must not block it. Key "2" is gone afterwards, "1" keeps 100, and the version table
// holds exactly one row.
TEST_F(LocalWeightDatabaseTest, BackupAndRestoreRightAfterALookUp)
{
    auto store = open();
    store->update("1", 100);
    ASSERT_TRUE(store->backup());
    store->update("2", 200);
    EXPECT_EQ(100, weightOf(*store, "1"));
    ASSERT_TRUE(store->restore());
    EXPECT_EQ(0, weightOf(*store, "2")) << "the restore replaced the learnt weights";
    EXPECT_EQ(100, weightOf(*store, "1"));
    EXPECT_EQ(1u, test::queryFile(m_folder.file("weights.db"), "SELECT machine FROM version").size());
    EXPECT_NE(std::string::npos, m_logs.text().find("Database successfully restored"));
}

TEST_F(LocalWeightDatabaseTest, RestoreRefusesAFileThatIsNoSoundWeightDatabase)
{
    auto store = open();
    store->update("1", 100);
    const std::string bak = m_folder.file("weights.db.bak");

    // No .bak file exists yet, so the restore fails.
    EXPECT_FALSE(store->restore()) << "missing";

    // A weights table without the expected columns is refused.
    ASSERT_TRUE(test::execFile(bak, "CREATE TABLE weights (barcode TEXT, price REAL); INSERT INTO weights VALUES "
                                    "('1', 2.0);"));
    EXPECT_FALSE(store->restore()) << "foreign";

    // A real copy, cut short.
    boost::filesystem::remove(bak);
    for (int i = 0; i < 400; ++i)
    {
        store->update("barcode-" + std::to_string(i), i);
    }
    ASSERT_TRUE(store->backup());
    // Halving the size of a 400-row backup leaves a file SQLite cannot read whole. The following
    // update of "1" and the older rows must survive the refused restore.
    boost::filesystem::resize_file(bak, boost::filesystem::file_size(bak) / 2);
    store->update("1", 100);
    EXPECT_FALSE(store->restore()) << "truncated";

    EXPECT_EQ(100, weightOf(*store, "1"));
    EXPECT_EQ(399, weightOf(*store, "barcode-399"));

    // An empty fetched table is ignored and the store kept.
    boost::filesystem::remove(bak);
    // A backup with the right schema but no rows reports success, yet the live rows are kept:
    // barcode-399 still reads 399.
    ASSERT_TRUE(test::execFile(bak, "CREATE TABLE weights ( barcode TEXT PRIMARY KEY NOT NULL, weight REAL NOT NULL, "
                                    "deviation REAL NOT NULL, number INTEGER NOT NULL );"));
    EXPECT_TRUE(store->restore());
    EXPECT_EQ(399, weightOf(*store, "barcode-399"));
}

// 300 rows make the file long enough that writing over bytes 4096 to 12287 damages data pages
// while the header stays readable. The next init must swap in the backup, and barcode-299 reads
// 100+299 = 399.
TEST_F(LocalWeightDatabaseTest, DamagedFileAtStartIsReplacedBySoundBackup)
{
    {
        auto store = open();
        for (int i = 0; i < 300; ++i)
        {
            store->update("barcode-" + std::to_string(i), 100 + i);
        }
        ASSERT_TRUE(store->backup());
    }
    // Garbage over the pages behind the header.
    {
        std::fstream file(m_folder.file("weights.db"), std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(4096);
        const std::string garbage(8192, '\x5a');
        file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    }
    auto store = open();
    EXPECT_EQ(399, weightOf(*store, "barcode-299"));
    EXPECT_NE(std::string::npos, m_logs.text().find("failed the integrity check and was replaced by"));
}

// A 4096-byte file of 'x' is not a database and no backup exists. init must still start a working
// store, and exactly one weights.db.*.damaged file is expected to be left in the folder.
TEST_F(LocalWeightDatabaseTest, DamagedFileWithoutBackupIsKeptAsideAndANewStoreStarts)
{
    test::writeFile(m_folder.file("weights.db"), std::string(4096, 'x'));
    auto store = open();
    store->update("1", 100);
    EXPECT_EQ(100, weightOf(*store, "1"));
    int kept = 0;
    for (const auto& entry : boost::filesystem::directory_iterator(m_folder.dat()))
    {
        kept += entry.path().filename().string().find("weights.db.") == 0 &&
                entry.path().extension() == ".damaged";
    }
    EXPECT_EQ(1, kept);
    EXPECT_NE(std::string::npos, m_logs.text().find("no sound backup exists"));
}

// "after-backup" is written only to the live file, never to the backup. So reading 200 once the
// lock is released proves that the locked file was neither replaced by the backup nor moved aside.
TEST_F(LocalWeightDatabaseTest, FileLockedAtStartKeepsItsNewestWeightsAndWorksOnceFree)
{
    {
        auto store = open();
        store->update("before-backup", 100);
        ASSERT_TRUE(store->backup());
        store->update("after-backup", 200);
    }
    // Another connection holds the file: the integrity check cannot run.
    sqlite3* holder = nullptr;
    // An exclusive transaction from a second connection keeps the store from reading the file
    // while init runs.
    ASSERT_EQ(SQLITE_OK, sqlite3_open(m_folder.file("weights.db").c_str(), &holder));
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr));

    LocalWeightDatabase store(m_filter);
    store.setDataFolder(m_folder.dat());
    EXPECT_TRUE(store.init(false));
    // While the lock is held, get still succeeds but finds nothing.
    EXPECT_EQ(0, weightOf(store, "after-backup")) << "still held";

    ASSERT_EQ(SQLITE_OK, sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr));
    sqlite3_close(holder);
    EXPECT_EQ(200, weightOf(store, "after-backup"));
    store.update("later", 5);
    EXPECT_EQ(5, weightOf(store, "later"));
    EXPECT_NE(std::string::npos, m_logs.text().find("could not be checked"));
    EXPECT_EQ(std::string::npos, m_logs.text().find("failed the integrity check"));
    for (const auto& entry : boost::filesystem::directory_iterator(m_folder.dat()))
    {
        EXPECT_NE(".damaged", entry.path().extension().string());
    }
}

// The data folder's parent does not exist, so init fails. Afterwards get still reports success
// with weight 0, while remove, backup and restore report failure.
TEST_F(LocalWeightDatabaseTest, AStoreThatCannotOpenFailsEveryOperation)
{
    LocalWeightDatabase store(m_filter);
    store.setDataFolder((m_folder.root() / "missing" / "deeper").string());
    EXPECT_FALSE(store.init(false));
    int weight = -1;
    int deviation = -1;
    EXPECT_TRUE(store.get("1", weight, deviation));
    EXPECT_EQ(0, weight);
    store.update("1", 5);
    EXPECT_FALSE(store.remove("1"));
    EXPECT_FALSE(store.backup());
    EXPECT_FALSE(store.restore());
}

} // namespace
} // namespace weightDatabase
} // namespace sco
} // namespace zarn
