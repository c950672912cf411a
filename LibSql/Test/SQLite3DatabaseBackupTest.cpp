/*
 * Tests the dated copies that SQLite3Database makes beside its file, and the restore from them.
 * The fixture feeds the clock and the free disk space through the database's timestamp and
 * free-space sources. Each backupAt call therefore picks the copy's stamp, and the day in that
 * stamp decides between the monthly, weekly and daily tags. Copies are named
 * weights_<stamp>_<tag>.db next to weights.db. others() lists the folder's other files, so the
 * tests can compare what remains after per-tag limits, a folder size limit and refused backups.
 * RestoreTest adds three copies of growing row counts and then damages files to drive a restore
 * from the newest sound copy.
 */
#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "LibSql/Source/DBBaseHandlerConfig.h"
#include "LibSql/Source/SQLite3/SQLite3Database.h"
#include "LibSql/Source/ScopedQuery.h"
#include "LibSql/Test/SqlTestFolder.h"

namespace zarn {
namespace sco {
namespace {

namespace fs = boost::filesystem;
using test::SqlTestFolder;

// 2 January 2024 is a Tuesday: neither the default weekly day nor the default
// monthly date, so a daily copy is due.
class BackupTest : public ::testing::Test
{
protected:
    // Only the daily limit is set here; the other settings keep their config defaults. The
    // outcomes below show those defaults as Sunday for the weekly day and 28 for the monthly date.
    BackupTest()
    {
        m_db = open();
        exec("CREATE TABLE w (id INTEGER PRIMARY KEY, v TEXT)");
        m_config.m_maxDailyBackups = 3;
    }

    // Both lambdas capture this and read m_now and m_freeBytes on each call, so changing those
    // fields steers every later backup. m_db is declared last, so it is destroyed before the
    // fields its sources read.
    std::unique_ptr<SQLite3Database> open()
    {
        std::unique_ptr<SQLite3Database> db(new SQLite3Database(m_folder.db()));
        db->setTimestampSource([this] { return m_now; });
        db->setFreeSpaceSource([this](const fs::path&, uint64_t& bytes) {
            bytes = m_freeBytes;
            return true;
        });
        return db;
    }

    // A failed ASSERT inside this void helper returns only from the helper, not from the calling
    // test.
    void exec(const std::string& text)
    {
        ScopedQuery query(text, true);
        m_db->executeQuery(query);
        ASSERT_TRUE(query.isQueryResultOk()) << text << ": " << m_db->getLastError();
    }

    void addRows(int count)
    {
        for (int i = 0; i < count; ++i)
        {
            exec("INSERT INTO w (v) VALUES ('row')");
        }
    }

    // m_now must be set before the call, because the copy's name and tag come from it.
    bool backupAt(const std::string& timestamp)
    {
        m_now = timestamp;
        return m_db->createDatabaseBackup(m_config);
    }

    // Names of the files beside the database other than the database itself.
    std::vector<std::string> others() const
    {
        std::vector<std::string> names;
        for (const std::string& name : m_folder.datEntries())
        {
            if (name != "weights.db")
            {
                names.push_back(name);
            }
        }
        return names;
    }

    // For example, backup("20240103_100000", "DAY") gives <dat>/weights_20240103_100000_DAY.db.
    std::string backup(const std::string& stamp, const std::string& tag) const
    {
        return m_folder.dat() + "/weights_" + stamp + "_" + tag + ".db";
    }

    SqlTestFolder m_folder;
    std::string m_now = "20240102_100000";
    // 1 << 40 bytes is far more than any copy here needs. The refusal test lowers it to force a
    // refusal.
    uint64_t m_freeBytes = 1ull << 40;
    DBBaseHandlerConfig m_config;
    std::unique_ptr<SQLite3Database> m_db;
};

TEST_F(BackupTest, DailyCopiesKeepTheNewestWithinTheLimit)
{
    const std::vector<std::string> stamps = {"20240102_100000", "20240103_100000", "20240104_100000",
                                             "20240105_100000"};
    // One row is added before each backup, so the n-th copy holds n rows. The fourth backup, with
    // a limit of 3, overwrites the oldest copy.
    for (size_t i = 0; i < stamps.size(); ++i)
    {
        addRows(1);
        ASSERT_TRUE(backupAt(stamps[i])) << stamps[i];
    }
    EXPECT_EQ((std::vector<std::string>{"weights_20240103_100000_DAY.db", "weights_20240104_100000_DAY.db",
                                        "weights_20240105_100000_DAY.db"}),
              others());
    // Each copy is a sound database holding what was committed when it was made.
    for (int day = 3; day <= 5; ++day)
    {
        // The first stamp's copy held 1 row, so the copy whose stamp ends in day d holds d - 1
        // rows. For example, day 3 holds 2 rows.
        const std::string path = backup("2024010" + std::to_string(day) + "_100000", "DAY");
        EXPECT_EQ("ok", SqlTestFolder::rawText(path, "pragma integrity_check"));
        EXPECT_EQ(day - 1, SqlTestFolder::rawInt(path, "SELECT COUNT(*) FROM w"));
    }
    EXPECT_TRUE(m_folder.logHas("Maximum amount of backup files are already present, overwriting oldest: \"" +
                                backup("20240102_100000", "DAY") + "\""));
    EXPECT_TRUE(m_db->isConnected());
}

TEST_F(BackupTest, TheDayChoosesMonthlyThenWeeklyThenDaily)
{
    struct Case
    {
        const char* now;
        const char* weeklyDay;
        const char* monthlyDate;
        const char* tag;
    };
    // The monthly date is compared with the stamp's two-digit day as text. A weekday of 0 and a
    // weekday of 7 both mean Sunday, and 8 matches no day, so that case falls back to daily.
    const Case cases[] = {
        {"20240128_033000", "7", "28", "MTH"}, // a Sunday on the monthly date: monthly only
        {"20240107_033000", "7", "28", "WEK"}, // Sunday written as 7
        {"20240107_033000", "0", "28", "WEK"}, // Sunday written as 0
        {"20240110_033000", "3", "28", "WEK"}, // Wednesday
        {"20240108_033000", "7", "28", "DAY"}, // Monday
        {"20240101_033000", "7", "1", "DAY"},  // a one-digit date never matches
        {"20240101_033000", "7", "01", "MTH"},
        {"20240107_033000", "8", "28", "DAY"}, // no such weekday
    };
    for (const Case& c : cases)
    {
        m_config.m_weeklyBackupDay = c.weeklyDay;
        m_config.m_monthlyBackupDate = c.monthlyDate;
        ASSERT_TRUE(backupAt(c.now)) << c.now;
        EXPECT_TRUE(fs::exists(backup(c.now, c.tag))) << c.now << " " << c.weeklyDay << " " << c.monthlyDate;
        // The folder is emptied after each case, so each case's single copy is checked on its own.
        EXPECT_EQ(1u, others().size()) << c.now;
        for (const std::string& name : others())
        {
            fs::remove(m_folder.dat() + "/" + name);
        }
    }
}

TEST_F(BackupTest, EachIntervalIsLimitedOnItsOwn)
{
    m_config.m_maxWeeklyBackups = 2;
    m_config.m_maxMonthlyBackups = 1;
    // Traced with limits of 3 daily, 2 weekly and 1 monthly: the Tuesday stamp ending 0102 is DAY.
    // The Sundays ending 0107, 0114 and 0121 are WEK, and the third pushes out the first. The
    // stamp ending 0128 is a Sunday on the 28th, so it is MTH, and the one ending 0228 replaces
    // it. The stamp ending 0229 is DAY, which makes two daily copies, within 3.
    for (const char* now : {"20240102_000000", "20240107_000000", "20240114_000000", "20240121_000000",
                            "20240128_000000", "20240228_000000", "20240229_000000"})
    {
        ASSERT_TRUE(backupAt(now)) << now;
    }
    EXPECT_EQ((std::vector<std::string>{"weights_20240102_000000_DAY.db", "weights_20240114_000000_WEK.db",
                                        "weights_20240121_000000_WEK.db", "weights_20240228_000000_MTH.db",
                                        "weights_20240229_000000_DAY.db"}),
              others());
}

TEST_F(BackupTest, ALimitOfZeroOrBelowRemovesEveryCopyOfTheInterval)
{
    ASSERT_TRUE(backupAt("20240102_000000"));
    ASSERT_TRUE(backupAt("20240103_000000"));
    // A limit of zero or below still reports success, but it makes no copy and removes every
    // existing copy of that tag. A negative limit is logged and then treated as 0.
    for (int limit : {0, -2})
    {
        m_config.m_maxDailyBackups = limit;
        EXPECT_TRUE(backupAt("20240104_000000")) << limit;
        EXPECT_TRUE(others().empty()) << limit;
    }
    EXPECT_TRUE(m_folder.logHas("No backup configured, quit"));
    EXPECT_TRUE(m_folder.logHas("Backup limit -2 is negative, taken as 0"));
}

TEST_F(BackupTest, SurplusCopiesAreRemovedOldestFirst)
{
    m_config.m_maxDailyBackups = 5;
    for (const char* now : {"20240102_000000", "20240103_000000", "20240104_000000", "20240105_000000",
                            "20240106_000000"})
    {
        ASSERT_TRUE(backupAt(now));
    }
    // Five copies exist when the limit drops to 3. The three oldest are removed, so that with the
    // new copy three remain.
    m_config.m_maxDailyBackups = 3;
    ASSERT_TRUE(backupAt("20240108_000000"));
    EXPECT_EQ((std::vector<std::string>{"weights_20240105_000000_DAY.db", "weights_20240106_000000_DAY.db",
                                        "weights_20240108_000000_DAY.db"}),
              others());
    EXPECT_TRUE(m_folder.logHas("There are more backup files than what is allowed, will remove oldest ones"));
}

TEST_F(BackupTest, TwoCopiesInTheSameSecondShareOneName)
{
    ASSERT_TRUE(backupAt("20240102_000000"));
    addRows(2);
    // The same stamp gives the same name, so the second copy overwrites the first and holds the 2
    // rows added in between.
    ASSERT_TRUE(backupAt("20240102_000000"));
    EXPECT_EQ(1u, others().size());
    EXPECT_EQ(2, SqlTestFolder::rawInt(backup("20240102_000000", "DAY"), "SELECT COUNT(*) FROM w"));
}

TEST_F(BackupTest, TheCatalogueLimitRemovesThisDatabasesOldestCopiesOnly)
{
    // About 1.1 MiB per file: the database and every copy.
    exec("INSERT INTO w (v) VALUES (hex(randomblob(560000)))");
    // Sizes count whole MiB, rounded down, over the database and every copy in the folder. Before
    // the first copy: the database plus the other database's copy is about 2.2, counted as 2,
    // within the limit. Before the second: adding our first copy gives about 3.3, counted as 3,
    // over 2, so only our oldest copy is removed.
    m_config.m_maxDailyBackups = 5;
    m_config.m_catalogMaxSizeMB = 2;
    ASSERT_TRUE(fs::copy_file(m_folder.db(), m_folder.dat() + "/other_20240101_000000_DAY.db"));

    ASSERT_TRUE(backupAt("20240102_000000")); // 2 MiB before the copy: within the limit
    ASSERT_TRUE(backupAt("20240103_000000")); // 3 MiB: the oldest own copy goes first
    EXPECT_EQ((std::vector<std::string>{"other_20240101_000000_DAY.db", "weights_20240103_000000_DAY.db"}),
              others());

    // Another database's copies alone exceed the limit: ours is made all the same.
    m_config.m_catalogMaxSizeMB = 1;
    ASSERT_TRUE(backupAt("20240104_000000"));
    EXPECT_EQ((std::vector<std::string>{"other_20240101_000000_DAY.db", "weights_20240104_000000_DAY.db"}),
              others());
    EXPECT_TRUE(m_folder.logHas("Removing oldest backup file: \"" + backup("20240102_000000", "DAY") + "\""));

    uint64_t size = 0;
    // The database, the other database's copy and our one copy are about 3 × 1.1 MiB, reported as
    // 3.
    ASSERT_TRUE(m_db->getSizeOfExistingBackupFiles(size));
    EXPECT_EQ(3u, size); // 3.3 MiB counts as 3
}

TEST_F(BackupTest, RefusedBackupsRemoveNothing)
{
    ASSERT_TRUE(backupAt("20240102_000000"));
    ASSERT_TRUE(backupAt("20240103_000000"));
    ASSERT_TRUE(backupAt("20240104_000000"));
    const std::vector<std::string> before = others();

    // Not enough room for one more copy.
    m_freeBytes = fs::file_size(m_folder.db());
    EXPECT_FALSE(backupAt("20240105_000000"));
    EXPECT_TRUE(m_folder.logHas("There is not enough disk space left to make a database copy"));
    EXPECT_EQ(before, others());
    m_freeBytes = 1ull << 40;

    // An open transaction on the connection.
    exec("BEGIN");
    EXPECT_FALSE(backupAt("20240105_000000"));
    EXPECT_TRUE(m_folder.logHas("Database is being used, cannot perform backup at this time"));
    exec("COMMIT");
    EXPECT_EQ(before, others());

    // The copy itself fails: the temporary name is taken by a folder.
    fs::create_directories(m_folder.db() + ".backup-tmp/blocker");
    EXPECT_FALSE(backupAt("20240105_000000"));
    EXPECT_TRUE(m_folder.logHas("Could not make daily backup"));
    fs::remove_all(m_folder.db() + ".backup-tmp");
    EXPECT_EQ(before, others());

    // An interval that is none of the three.
    BackupConfiguration odd;
    // Interval 7 is none of the three known intervals, so the call fails even though the limit of
    // 1 allows a file.
    odd.m_backupInterval = 7;
    odd.m_maxBackupFiles = 1;
    EXPECT_FALSE(m_db->createDatabaseBackupWithTag(odd));
    EXPECT_EQ(before, others());
    EXPECT_TRUE(m_db->isConnected());
}

TEST_F(BackupTest, OnlyThisDatabasesDatedCopiesAreRelated)
{
    // Only weights_ followed by 8 digits, _, 6 digits, _, one of DAY, WEK or MTH, and .db counts.
    // The YRS tag, letters among the digits, other prefixes and extra suffixes are all left out.
    for (const char* name : {"weights_20240101_000000_YRS.db", "weights_2024010a_000000_DAY.db",
                             "weights_20240101_00000b_DAY.db", "weightsX_20240101_000000_DAY.db",
                             "other_20240101_000000_DAY.db", "weights_20240101_000000_DAY.db.backup-tmp",
                             "weights_20240101_000000_DAY.db", "weights_20240102_000000_WEK.db"})
    {
        SqlTestFolder::write(m_folder.dat() + "/" + name, "x");
    }
    SQLite3Database::BackupList all;
    // An empty tag takes every tag. The list is keyed by stamp, which is why at() can look up each
    // copy.
    ASSERT_TRUE(m_db->getRelatedBackupFiles(all, ""));
    ASSERT_EQ(2u, all.size());
    EXPECT_EQ(backup("20240101_000000", "DAY"), all.at("20240101_000000").string());
    EXPECT_EQ(backup("20240102_000000", "WEK"), all.at("20240102_000000").string());
    SQLite3Database::BackupList weekly;
    ASSERT_TRUE(m_db->getRelatedBackupFiles(weekly, "WEK"));
    EXPECT_EQ(1u, weekly.size());
}

class RestoreTest : public BackupTest
{
protected:
    // Three copies: 1, 2 and 3 rows; the active database holds 4 rows.
    void makeCopies()
    {
        addRows(1);
        ASSERT_TRUE(backupAt("20240102_000000"));
        addRows(1);
        ASSERT_TRUE(backupAt("20240103_000000"));
        addRows(1);
        ASSERT_TRUE(backupAt("20240104_000000"));
        addRows(1);
    }
};

TEST_F(RestoreTest, ACorruptDatabaseIsReplacedByItsNewestSoundCopy)
{
    struct Damage
    {
        const char* name;
        long offset;
    };
    // The file header (the check cannot even start) and the table's page.
    for (const Damage& damage : {Damage{"header", 0}, Damage{"table page", 4096}})
    {
        // Each damage starts from scratch: the copies and the database file are removed and
        // rebuilt. The connection is then closed so that no open handle sees the written bytes.
        SCOPED_TRACE(damage.name);
        for (const std::string& name : others())
        {
            fs::remove(m_folder.dat() + "/" + name);
        }
        m_db.reset();
        fs::remove(m_folder.db());
        m_db = open();
        exec("CREATE TABLE w (id INTEGER PRIMARY KEY, v TEXT)");
        makeCopies();
        m_db.reset();

        // Spoiling the newest copy's header leaves the copy ending 0103, with 2 rows, as the
        // newest sound one.
        SqlTestFolder::overwrite(backup("20240104_000000", "DAY"), 0, std::string(100, 'X'));
        SqlTestFolder::overwrite(m_folder.db(), damage.offset, std::string(4096, '\x5a'));

        m_db = open();
        // The corruption is found and repaired by a restore instead of a new copy, so the call
        // reports false while the connection stays open.
        EXPECT_FALSE(backupAt("20240105_000000"));
        EXPECT_TRUE(m_db->isConnected());
        EXPECT_EQ("ok", SqlTestFolder::rawText(m_folder.db(), "pragma integrity_check"));
        EXPECT_EQ(2, SqlTestFolder::rawInt(m_folder.db(), "SELECT COUNT(*) FROM w"));
        EXPECT_TRUE(m_folder.logHas("Active database has been overwritten with backup file: \"" +
                                    backup("20240103_000000", "DAY") + "\""));
        // The copies stay, no day's copy was made, nothing temporary is left.
        EXPECT_EQ((std::vector<std::string>{"weights_20240102_000000_DAY.db", "weights_20240103_000000_DAY.db",
                                            "weights_20240104_000000_DAY.db"}),
                  others());
    }
}

TEST_F(RestoreTest, WithoutASoundCopyTheDamagedDatabaseStaysAndTheLoadFails)
{
    addRows(1);
    ASSERT_TRUE(backupAt("20240102_000000"));
    m_db.reset();
    // With the only copy and the database both damaged, the load fails and the active file keeps
    // its damaged first 100 bytes unchanged.
    SqlTestFolder::overwrite(backup("20240102_000000", "DAY"), 0, std::string(100, 'X'));
    SqlTestFolder::overwrite(m_folder.db(), 0, std::string(100, 'Y'));
    m_db = open();
    EXPECT_FALSE(m_db->loadDatabaseBackup());
    EXPECT_TRUE(m_db->isConnected());
    EXPECT_EQ(std::string(100, 'Y'), SqlTestFolder::read(m_folder.db()).substr(0, 100));
    EXPECT_TRUE(m_folder.logHas("Found corruption in database, backup wont be loaded with :\"" +
                                backup("20240102_000000", "DAY") + "\""));

    // Without any copy, the failure is logged differently.
    fs::remove(backup("20240102_000000", "DAY"));
    EXPECT_FALSE(m_db->loadDatabaseBackup());
    EXPECT_TRUE(m_folder.logHas("Could not find any database backup files"));
}

TEST_F(RestoreTest, PreparedStatementsWriteIntoTheRestoredFile)
{
    makeCopies();
    // Both statements are prepared on the file that the restore then replaces.
    ScopedQuery insert("INSERT INTO w (v) VALUES (:v)", true);
    ASSERT_TRUE(m_db->prepareQuery(insert));
    ScopedQuery count("SELECT COUNT(*) FROM w", true);
    ASSERT_TRUE(m_db->prepareQuery(count));

    // Left-overs of the replaced file would be rolled into the restored one.
    for (const char* stale : {"-journal", "-wal", "-shm"})
    {
        SqlTestFolder::write(m_folder.db() + stale, std::string(4096, '\x01'));
    }
    // The restore must remove each of these side files.
    ASSERT_TRUE(m_db->loadDatabaseBackup());
    for (const char* stale : {"-journal", "-wal", "-shm"})
    {
        EXPECT_FALSE(fs::exists(m_folder.db() + stale)) << stale;
    }
    // The insert lands in the restored file: the newest copy's 3 rows plus 1 makes 4. rawInt reads
    // the file on a separate connection to confirm the row is there.
    ASSERT_TRUE(insert.bindParameter(1, std::string("after restore")));
    m_db->executeQuery(insert);
    ASSERT_TRUE(insert.isQueryResultOk()) << m_db->getLastError();
    m_db->executeQuery(count);
    int rows = 0;
    ASSERT_TRUE(count.getValue(0, 0, rows));
    EXPECT_EQ(4, rows);
    EXPECT_EQ(1, SqlTestFolder::rawInt(m_folder.db(), "SELECT COUNT(*) FROM w WHERE v = 'after restore'"));
}

TEST_F(RestoreTest, ALoadIsRefusedInsideATransaction)
{
    makeCopies();
    exec("BEGIN");
    // The load is refused while a transaction is open. After COMMIT the file still holds its 4
    // rows, so it was not replaced.
    EXPECT_FALSE(m_db->loadDatabaseBackup());
    EXPECT_TRUE(m_folder.logHas("Database is being used, cannot close it right now"));
    exec("COMMIT");
    EXPECT_EQ(4, SqlTestFolder::rawInt(m_folder.db(), "SELECT COUNT(*) FROM w"));
}

} // namespace
} // namespace sco
} // namespace zarn
