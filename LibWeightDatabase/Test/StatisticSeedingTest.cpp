/*
 * Checks how an empty statistic store is seeded with weight ranges from heuristic data, either a
 * SQLite "weights.db" or a text "spwdb.wdb". Each test prepares a source in a SqlTestFolder, opens
 * a StatisticStation on it, calls init(), and then calls
 * createInitialRangesFromHeuristicDatabase(). It judges the result by raw SQL counts, by the
 * stored ranges and by log lines. Covered cases are choosing between the two sources, rollback on
 * a malformed text file, leaving a non-empty store alone, refusing out-of-range values, and
 * saturation in applyTolerance.
 */
#include <string>

#include <gtest/gtest.h>

#include "LibWeightDatabase/Test/StatisticTestSupport.h"

namespace zarn {
namespace sco {
namespace {

using test::SqlTestFolder;
using test::StatisticStation;

// Creates the heuristic table if needed and inserts `rows`, a ready-made SQL VALUES list; an empty
// string leaves an empty table. A failed ASSERT here only returns from this helper, so the calling
// test carries on.
void writeHeuristicDatabase(const SqlTestFolder& folder, const std::string& rows)
{
    const std::string path = folder.dat() + "/weights.db";
    ASSERT_TRUE(SqlTestFolder::rawExec(path, "CREATE TABLE IF NOT EXISTS weights ( barcode TEXT PRIMARY KEY NOT NULL, "
                                             "weight REAL NOT NULL, deviation REAL NOT NULL, number INTEGER NOT NULL );"));
    if (!rows.empty())
    {
        ASSERT_TRUE(SqlTestFolder::rawExec(path, "INSERT INTO weights VALUES " + rows + ";"));
    }
}

TEST(StatisticSeedingTest, EmptyStoreIsSeededFromTheHeuristicSqliteFile)
{
    SqlTestFolder folder;
    // A has 5 samples, B has 40 and C has only one, so each row takes a different path through the
    // deviation rules.
    writeHeuristicDatabase(folder, "('A', 500.0, 2.0, 5), ('B', 20.0, 0.5, 40), ('C', 1000.0, 3.0, 1)");
    // Both present: only the SQLite file is read.
    SqlTestFolder::write(folder.dat() + "/spwdb.wdb", "X 1 1 1 0\n");
    StatisticStation station(folder);
    ASSERT_TRUE(station.init());
    ASSERT_TRUE(station.store->createInitialRangesFromHeuristicDatabase());

    EXPECT_EQ(3, station.raw("SELECT count(*) FROM weights_range;"));
    EXPECT_EQ(0, station.raw("SELECT count(*) FROM weights_statistic;"));
    // Row 3 is reached only after rows 0 to 2 are read, so all three SQLite rows were consumed.
    EXPECT_TRUE(folder.logHas("No more posts when reading row: 3"));
    // Young: 2.0 widened by 2.12, at least lo 5. Mature: kept, clamped. One sample: hi.
    const WeightRange a = station.ranges("A").at(0);
    // For A, 2.0 × 2.12 = 4.24 falls below the floor of 5, so the floor gives the expected
    // deviation of 5.0.
    EXPECT_FLOAT_EQ(500.0F, a.weight);
    EXPECT_EQ(5, a.count);
    EXPECT_FLOAT_EQ(5.0F, a.deviation);
    EXPECT_FLOAT_EQ(1.0F, station.ranges("B").at(0).deviation);
    EXPECT_FLOAT_EQ(200.0F, station.ranges("C").at(0).deviation);
    // X appears only in the text file, which is never read because the SQLite file takes
    // precedence.
    EXPECT_TRUE(station.ranges("X").empty());

    // Not empty any more: a later start only counts.
    ASSERT_TRUE(station.store->createInitialRangesFromHeuristicDatabase());
    // The second call still succeeds but adds nothing, so the range count stays at 3.
    EXPECT_EQ(3, station.raw("SELECT count(*) FROM weights_range;"));
}

TEST(StatisticSeedingTest, EmptyHeuristicTableSeedsNothing)
{
    SqlTestFolder folder;
    writeHeuristicDatabase(folder, "");
    StatisticStation station(folder);
    ASSERT_TRUE(station.init());
    EXPECT_TRUE(station.store->createInitialRangesFromHeuristicDatabase());
    // With an empty table the read ends at row 0, and the call still reports success.
    EXPECT_TRUE(folder.logHas("No more posts when reading row: 0"));
    EXPECT_EQ(0, station.raw("SELECT count(*) FROM weights_range;"));
}

TEST(StatisticSeedingTest, TextFileSeedsWhenThereIsNoSqliteFile)
{
    SqlTestFolder folder;
    // Blank and whitespace-only lines after the record are skipped and do not count as failed
    // records.
    SqlTestFolder::write(folder.dat() + "/spwdb.wdb", "7310865004703 512.5 3.2 14 0.0\n  \n\t\n");
    StatisticStation station(folder);
    ASSERT_TRUE(station.init());
    ASSERT_TRUE(station.store->createInitialRangesFromHeuristicDatabase());
    const WeightRangeList ranges = station.ranges("7310865004703");
    ASSERT_EQ(1u, ranges.size());
    EXPECT_FLOAT_EQ(512.5F, ranges[0].weight);
    EXPECT_EQ(14, ranges[0].count);
    EXPECT_TRUE(folder.logHas("Successfully inserted 1 ranges"));
}

TEST(StatisticSeedingTest, MalformedTextFileRollsBackAndTheNextStartSeedsAgain)
{
    SqlTestFolder folder;
    // Record 2 has the unreadable weight "1x0". Record A was read before it, but the insert is
    // undone, so the range count is 0.
    SqlTestFolder::write(folder.dat() + "/spwdb.wdb", "A 100 2 3 0\nB 1x0 2 3 0\nC 300 2 3 0\n");
    {
        StatisticStation station(folder);
        ASSERT_TRUE(station.init());
        EXPECT_FALSE(station.store->createInitialRangesFromHeuristicDatabase());
        EXPECT_TRUE(folder.logHas("Failed to read record 2 of "));
        EXPECT_EQ(0, station.raw("SELECT count(*) FROM weights_range;"));
    }
    // A record cut short is as bad as a field that does not read.
    SqlTestFolder::write(folder.dat() + "/spwdb.wdb", "A 100 2 3 0\nB 200 2\n");
    {
        // The previous failure left the store empty, so this start tries to seed again.
        StatisticStation station(folder);
        ASSERT_TRUE(station.init());
        EXPECT_FALSE(station.store->createInitialRangesFromHeuristicDatabase());
        EXPECT_EQ(0, station.raw("SELECT count(*) FROM weights_range;"));
    }
    // Mended; a negative count is passed over.
    SqlTestFolder::write(folder.dat() + "/spwdb.wdb", "A 100 2 3 0\nB 200 2 -3 0\nC 300 2 3 0\n");
    StatisticStation station(folder);
    ASSERT_TRUE(station.init());
    // Record B is skipped, not failed, so the call succeeds and A and C give 2 ranges.
    EXPECT_TRUE(station.store->createInitialRangesFromHeuristicDatabase());
    EXPECT_EQ(2, station.raw("SELECT count(*) FROM weights_range;"));
    EXPECT_TRUE(folder.logHas("Skipped record 2 with negative count for barcode=B"));
}

TEST(StatisticSeedingTest, StoreWithSamplesOrRangesOrNoSourceIsLeftAlone)
{
    SqlTestFolder folder;
    {
        StatisticStation station(folder);
        ASSERT_TRUE(station.init());
        // With neither source present the call succeeds. The sample inserted next makes the store
        // non-empty for the following start.
        EXPECT_TRUE(station.store->createInitialRangesFromHeuristicDatabase()); // nothing to read
        ASSERT_TRUE(SqlTestFolder::rawExec(station.path, "INSERT INTO weights_statistic (barcode, weight, timestamp) "
                                                         "VALUES ('Z', 1, '20260101_000000');"));
    }
    SqlTestFolder::write(folder.dat() + "/spwdb.wdb", "A 100 2 3 0\n");
    StatisticStation station(folder);
    ASSERT_TRUE(station.init());
    EXPECT_TRUE(station.store->createInitialRangesFromHeuristicDatabase());
    EXPECT_EQ(0, station.raw("SELECT count(*) FROM weights_range;"));
}

// Weights beyond the grams of a sample do not reach the range arithmetic.
TEST(StatisticSeedingTest, WeightsOutOfRangeAreRefused)
{
    SqlTestFolder folder;
    // The weight 10452512414 is larger than 2147483647, so record 1 fails to read and nothing is
    // stored.
    SqlTestFolder::write(folder.dat() + "/spwdb.wdb", "7314 10452512414 0.0 123 4\n");
    {
        StatisticStation station(folder);
        ASSERT_TRUE(station.init());
        EXPECT_FALSE(station.store->createInitialRangesFromHeuristicDatabase());
        EXPECT_TRUE(folder.logHas("Failed to read record 1 of "));
    }
    // From SQLite, A's weight and B's deviation are out of range and those rows are skipped, not
    // failed, so the call succeeds with C alone.
    writeHeuristicDatabase(folder, "('A', 1e12, 2.0, 5), ('B', 500.0, 1e30, 5), ('C', 500.0, 2.0, 5)");
    StatisticStation station(folder);
    ASSERT_TRUE(station.init());
    EXPECT_TRUE(station.store->createInitialRangesFromHeuristicDatabase());
    EXPECT_EQ(1, station.raw("SELECT count(*) FROM weights_range;"));
    EXPECT_EQ(1u, station.ranges("C").size());

    WeightRange huge;
    huge.weight = 3.0e9F;
    huge.deviation = 1.0e9F;
    // The computed bounds saturate at the int limits: max becomes 2147483647, and with a negative
    // weight min becomes -2147483648.
    StatisticWeightDatabaseController::applyTolerance(huge, 3);
    EXPECT_EQ(2147483647, huge.max);
    EXPECT_EQ(0, huge.min);
    huge.weight = -3.0e9F;
    StatisticWeightDatabaseController::applyTolerance(huge, 3);
    EXPECT_EQ(-2147483647 - 1, huge.min);
}

TEST(StatisticSeedingTest, UnopenableTextFileAnswersFalse)
{
    SqlTestFolder folder;
    StatisticStation station(folder);
    ASSERT_TRUE(station.init());
    // A path that does not exist cannot be opened, so the call returns false.
    EXPECT_FALSE(station.store->createInitialRangesFromTextDatabase(folder.dat() + "/none.wdb"));
}

} // namespace
} // namespace sco
} // namespace zarn
