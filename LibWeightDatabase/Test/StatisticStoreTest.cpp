/*
 * Tests StatisticWeightDatabaseController on a real SQLite file in a SqlTestFolder. It covers
 * schema and file naming on start, how samples become weight ranges and how ranges are answered,
 * and samples that wait outside a range. It also covers trimming and cleaning, stored time stamps,
 * paged getall through the request dispatcher, removal during a range run, behaviour after a
 * failed start, and dated backups. Most tests use test::StatisticStation, which opens the store
 * with its calculator. Range writes come later, so tests wait with waitFor or settle before
 * reading with raw SQL; the log in the folder is checked too.
 */
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "LibWeightDatabase/Source/StatisticDatabase/Common/StatisticRequestDispatcher.h"
#include "LibWeightDatabase/Source/StatisticDatabase/Common/StatisticRequestTarget.h"
#include "LibWeightDatabase/Test/StatisticTestSupport.h"

namespace zarn {
namespace sco {
namespace {

using test::SqlTestFolder;
using test::StatisticStation;
using test::waitFor;

TEST(StatisticStoreTest, FirstStartCreatesTablesIndexesAndStatements)
{
    SqlTestFolder folder;
    StatisticStation station(folder);
    station.configuration.setValue("STORAGE", "WEIGHT_STATISTIC_SAMPLE_LIMIT", "50");
    ASSERT_TRUE(station.init());
    // A fresh file has five tables and seven indexes; the over-limit query text ends with the
    // configured limit, so 50 shows in its last 13 characters.
    EXPECT_EQ(5, station.raw("SELECT count(*) FROM sqlite_master WHERE type='table';"));
    EXPECT_EQ(7, station.raw("SELECT count(*) FROM sqlite_master WHERE type='index';"));
    const std::string limited = station.store->getQueryText(SELECT_BARCODES_OVER_SAMPLE_LIMIT);
    EXPECT_EQ("count(id)>50;", limited.substr(limited.size() - 13));
    EXPECT_EQ(0u, station.store->getConfig().m_numberOfThreads);
}

TEST(StatisticStoreTest, FileNameFollowsTestModeUnlessConfigured)
{
    SqlTestFolder folder;
    {
        test::ColumnConfiguration configuration;
        StatisticWeightDatabaseController store(folder.dat());
        // The last init argument selects test mode, which names the file weights_statistic_test.db
        // in the data folder when no path is configured.
        ASSERT_TRUE(store.init(&configuration, nullptr, true));
        EXPECT_EQ(folder.dat() + "/weights_statistic_test.db", store.getConfig().m_databaseName);
    }
    test::ColumnConfiguration configuration;
    configuration.setValue("STORAGE", "WEIGHT_STATISTIC_DB_PATH", folder.dat() + "/own.db");
    // -1 read into an unsigned 64-bit size becomes its largest value, and any non-zero verbose
    // setting, here 5, turns verbose on.
    configuration.setValue("STORAGE", "WEIGHT_DB_CATALOG_MAX_SIZE_MB", "-1");
    configuration.setValue("STORAGE", "WEIGHT_STATISTIC_VERBOSE_SQL", "5");
    StatisticWeightDatabaseController store(folder.dat());
    ASSERT_TRUE(store.init(&configuration, nullptr, true));
    EXPECT_EQ(folder.dat() + "/own.db", store.getConfig().m_databaseName);
    EXPECT_EQ(static_cast<uint64_t>(-1), store.getConfig().m_catalogMaxSizeMB);
    EXPECT_TRUE(store.getConfig().m_verbose);
}

TEST(StatisticStoreTest, RelativeConfiguredFileAndItsBackupsLandInTheDataFolder)
{
    // A bare name and a path that climbs out of dat and back both resolve to the same file in the
    // data folder.
    for (const std::string configured : {"own.db", "../dat/own.db"})
    {
        SqlTestFolder folder;
        test::ColumnConfiguration configuration;
        configuration.setValue("STORAGE", "WEIGHT_STATISTIC_DB_PATH", configured);
        StatisticWeightDatabaseController store(folder.dat());
        ASSERT_TRUE(store.init(&configuration, nullptr, false)) << configured;
        EXPECT_EQ(folder.dat() + "/own.db", store.getConfig().m_databaseName) << configured;
        EXPECT_TRUE(boost::filesystem::exists(folder.dat() + "/own.db")) << configured;
        // The dated backup takes the configured file's stem, so exactly one own_ file appears
        // beside own.db.
        ASSERT_TRUE(store.createDatabaseBackup()) << configured;
        int dated = 0;
        for (const auto& entry : boost::filesystem::directory_iterator(folder.dat()))
        {
            dated += entry.path().filename().string().compare(0, 4, "own_") == 0;
        }
        EXPECT_EQ(1, dated) << configured;
    }
}

TEST(StatisticStoreTest, RestartKeepsEveryRow)
{
    SqlTestFolder folder;
    {
        StatisticStation station(folder);
        ASSERT_TRUE(station.init());
        station.store->update("7310865004703", 500);
        // The calculator writes the range later, so the test waits for it before closing.
        ASSERT_TRUE(waitFor([&]() { return station.ranges("7310865004703").size() == 1; }));
    }
    StatisticStation station(folder);
    ASSERT_TRUE(station.init());
    EXPECT_EQ(1, station.raw("SELECT count(*) FROM weights_statistic;"));
    EXPECT_EQ(1u, station.ranges("7310865004703").size());
}

TEST(StatisticStoreTest, FirstSampleOf500GramsMakesRange500WithDeviation100)
{
    SqlTestFolder folder;
    StatisticStation station(folder);
    ASSERT_TRUE(station.init());
    station.store->update("7310865004703", 500);
    ASSERT_TRUE(waitFor([&]() { return station.ranges("7310865004703").size() == 1; }));

    const WeightRange range = station.ranges("7310865004703").front();
    // A single sample of 500 gets a deviation of 100, and the stored bounds are 500 ∓ 3 × 100,
    // that is 200 to 800.
    EXPECT_FLOAT_EQ(500.0F, range.weight);
    EXPECT_FLOAT_EQ(100.0F, range.deviation);
    EXPECT_EQ(1, range.count);
    EXPECT_EQ(200, range.min);
    EXPECT_EQ(800, range.max);
    std::vector<WeightDeviationType> answer;
    ASSERT_TRUE(station.store->get("7310865004703", answer));
    ASSERT_EQ(1u, answer.size());
    EXPECT_EQ(500, answer[0].weight);
    EXPECT_EQ(100, answer[0].deviation);
}

TEST(StatisticStoreTest, ThreeCloseSamplesGiveSpreadDeviationAnsweredRoundedUp)
{
    SqlTestFolder folder;
    StatisticStation station(folder);
    ASSERT_TRUE(station.init());
    for (int weight : {498, 500, 502})
    {
        station.store->update("4006381333931", weight);
    }
    ASSERT_TRUE(waitFor([&]() {
        const WeightRangeList list = station.ranges("4006381333931");
        return list.size() == 1 && list[0].count == 3;
    }));
    const WeightRange range = station.ranges("4006381333931").front();
    EXPECT_FLOAT_EQ(500.0F, range.weight);
    // The expected deviation is near 10.745; rounded up to 11 it gives bounds of 500 ∓ 33, that is
    // 467 to 533, and an answered deviation of 11.
    EXPECT_NEAR(10.745, range.deviation, 0.01);
    EXPECT_EQ(467, range.min);
    EXPECT_EQ(533, range.max);
    std::vector<WeightDeviationType> answer;
    ASSERT_TRUE(station.store->get("4006381333931", answer));
    ASSERT_EQ(1u, answer.size());
    EXPECT_EQ(500, answer[0].weight);
    EXPECT_EQ(11, answer[0].deviation);
}

TEST(StatisticStoreTest, StoredRangeBoundsAndAnswerRounding)
{
    SqlTestFolder folder;
    StatisticStation station(folder);
    ASSERT_TRUE(station.init());
    struct Case
    {
        float weight;
        float deviation;
        int min;
        int max;
        int answeredWeight;
        int answeredDeviation;
    };
    // The expected numbers fit these rules: bounds of weight ∓ 3 × the deviation rounded up, cut
    // to whole grams, and an answer with the weight rounded half up and the deviation rounded up.
    // 500 with 2.3 gives ∓ 9, so 491 to 509. 499.5 with 2.01 gives 490.5 and 508.5, stored as 490
    // and 508 and answered as 500 and 3. 100.6 with no deviation stores 100 to 100 and answers
    // 101.
    const Case cases[] = {{500.0F, 2.3F, 491, 509, 500, 3},
                          {100.6F, 0.0F, 100, 100, 101, 0},
                          {499.4F, 2.0F, 493, 505, 499, 2},
                          {499.5F, 2.01F, 490, 508, 500, 3}};
    int n = 0;
    for (const Case& c : cases)
    {
        const std::string barcode = "B" + std::to_string(n++);
        WeightRange range;
        range.weight = c.weight;
        range.deviation = c.deviation;
        range.count = 20;
        range.timestamp = "20260101_000000";
        range.recalculate = true;
        ASSERT_TRUE(station.store->updateArticleWeightRange(barcode, {range}));
        const WeightRangeList read = station.ranges(barcode);
        ASSERT_EQ(1u, read.size());
        EXPECT_EQ(c.min, read[0].min) << barcode;
        EXPECT_EQ(c.max, read[0].max) << barcode;
        // Writing through updateArticleWeightRange leaves the recalculate flag cleared, even
        // though it was set on the range passed in.
        EXPECT_FALSE(read[0].recalculate);
        std::vector<WeightDeviationType> answer;
        ASSERT_TRUE(station.store->get(barcode, answer));
        EXPECT_EQ(c.answeredWeight, answer.at(0).weight) << barcode;
        EXPECT_EQ(c.answeredDeviation, answer.at(0).deviation) << barcode;
    }
}

TEST(StatisticStoreTest, OutOfRangeSampleWaitsUntilASecondLandsInItsWindow)
{
    SqlTestFolder folder;
    StatisticStation station(folder);
    ASSERT_TRUE(station.init());
    WeightRange known;
    known.weight = 500.0F;
    known.deviation = 4.2F; // window of a waiting sample: +/- 5 * 3
    known.count = 20;
    known.timestamp = "20260101_000000";
    known.recalculate = true;
    ASSERT_TRUE(station.store->updateArticleWeightRange("7310865004703", {known}));

    station.store->updateOutOfRange("7310865004703", 800);
    // 800 lies outside 500's range, so it waits in the out-of-range table instead of joining the
    // samples.
    EXPECT_EQ(1, station.raw("SELECT count(*) FROM weights_statistic_out_of_range;"));
    EXPECT_EQ(0, station.raw("SELECT count(*) FROM weights_statistic;"));
    const std::string firstStamp = station.rawText("SELECT timestamp FROM weights_statistic_out_of_range;");
    // 4.2 rounds up to 5, giving a window of 800 ∓ 15 that needs a second waiting sample inside
    // it.
    EXPECT_TRUE(folder.logHas("Out of range samples in range (785 - 815): 1, acceptance count: 2"));

    // 810 falls within 785 to 815, so both waiting samples move into weights_statistic.
    station.store->updateOutOfRange("7310865004703", 810);
    // The calculator heard of 810, outside the known range: a new range opens.
    ASSERT_TRUE(waitFor([&]() { return station.ranges("7310865004703").size() == 2; }));
    EXPECT_EQ(0, station.raw("SELECT count(*) FROM weights_statistic_out_of_range;"));
    EXPECT_EQ(2, station.raw("SELECT count(*) FROM weights_statistic;"));
    // The moved sample keeps the stamp it got when it started waiting.
    EXPECT_EQ(firstStamp, station.rawText("SELECT timestamp FROM weights_statistic WHERE weight=800;"));
}

TEST(StatisticStoreTest, OutOfRangeSampleOfBarcodeWithoutRangesOnlyWaits)
{
    SqlTestFolder folder;
    StatisticStation station(folder);
    ASSERT_TRUE(station.init());
    // Without any range there is no window to check, so both samples keep waiting and an error is
    // logged.
    station.store->updateOutOfRange("42", 100);
    station.store->updateOutOfRange("42", 100);
    EXPECT_EQ(2, station.raw("SELECT count(*) FROM weights_statistic_out_of_range;"));
    EXPECT_EQ(0, station.raw("SELECT count(*) FROM weights_statistic;"));
    EXPECT_TRUE(folder.logHas("Failed to get weight ranges for barcode: 42"));
}

TEST(StatisticStoreTest, SampleLimitDropsTheOldest)
{
    SqlTestFolder folder;
    StatisticStation station(folder);
    station.configuration.setValue("STORAGE", "WEIGHT_STATISTIC_SAMPLE_LIMIT", "3");
    ASSERT_TRUE(station.init());

    // A bulk trims a full barcode before it inserts.
    station.store->updateBulk({{"C", 101}, {"C", 102}, {"C", 103}});
    // Three stored plus one new would exceed 3, so 101, the oldest, is dropped before 104 goes in.
    station.store->updateBulk({{"C", 104}});
    EXPECT_EQ(3, station.raw("SELECT count(*) FROM weights_statistic WHERE barcode='C';"));
    EXPECT_EQ(102, station.raw("SELECT min(weight) FROM weights_statistic WHERE barcode='C';"));

    // Single updates do not trim; the cleaning keeps the last stored.
    for (int weight = 201; weight <= 205; ++weight)
    {
        station.store->update("D", weight);
    }
    station.store->update("E", 1);
    ASSERT_TRUE(station.settle());
    EXPECT_EQ(5, station.raw("SELECT count(*) FROM weights_statistic WHERE barcode='D';"));
    // D keeps all five samples until cleanWeightSamples runs, then only its three newest, 203 to
    // 205, remain; C at the limit and E with one sample are left as they were.
    EXPECT_TRUE(station.store->cleanWeightSamples());
    EXPECT_EQ(3, station.raw("SELECT count(*) FROM weights_statistic WHERE barcode='D';"));
    EXPECT_EQ(203, station.raw("SELECT min(weight) FROM weights_statistic WHERE barcode='D';"));
    EXPECT_EQ(3, station.raw("SELECT count(*) FROM weights_statistic WHERE barcode='C';"));
    EXPECT_EQ(1, station.raw("SELECT count(*) FROM weights_statistic WHERE barcode='E';"));
}

TEST(StatisticStoreTest, MissingTimestampReadsEpochWithItsWarning)
{
    SqlTestFolder folder;
    StatisticStation station(folder);
    ASSERT_TRUE(station.init());
    // With no row yet, the epoch default is returned with a warning instead of a failure.
    EXPECT_EQ("19700101_000000", station.store->getLastBackupTimestamp(SERVER_BACKUP));
    EXPECT_TRUE(folder.logHas("WARN  Failed to select last backup timestamp using default: 19700101_000000"));

    station.store->setLastSynchronizationTimestamp(CLIENT_SYNCHRONIZATION, "20261201_030000");
    EXPECT_EQ("20261201_030000", station.store->getLastSynchronizationTimestamp(CLIENT_SYNCHRONIZATION));
    // The client synchronization stamp reads back even though no row with id 2 is written; the
    // server backup stamp is stored under id 3.
    EXPECT_EQ(0, station.raw("SELECT count(*) FROM last_synchronization WHERE id=2;"));
    station.store->setLastBackupTimestamp(SERVER_BACKUP, "20261202_033000");
    EXPECT_EQ("20261202_033000", station.store->getLastBackupTimestamp(SERVER_BACKUP));
    EXPECT_EQ(3, station.raw("SELECT id FROM last_backup;"));
}

TEST(StatisticStoreTest, GetArticleWeightsSinceIsStrictAndAppends)
{
    SqlTestFolder folder;
    StatisticStation station(folder);
    ASSERT_TRUE(station.init());
    ASSERT_TRUE(SqlTestFolder::rawExec(station.path,
                                       "INSERT INTO weights_statistic (barcode, weight, timestamp) VALUES "
                                       "('A', 10, '20260101_000000'), ('A', 11, '20260102_000000'), "
                                       "('B', 20, '20260103_000000');"));
    StatisticWeightList weights;
    weights["A"].push_back(1);
    // The stamp is strict, so A's sample stamped exactly at it is left out, and the results are
    // appended after the 1 already in the list.
    ASSERT_TRUE(station.store->getArticleWeights("20260101_000000", "", weights));
    EXPECT_EQ((std::list<int>{1, 11}), weights["A"]);
    EXPECT_EQ((std::list<int>{20}), weights["B"]);

    StatisticWeightList one;
    // With a barcode named, both of A's samples come back newest first although every stamp is
    // earlier than the one given, so the stamp does not filter this call.
    ASSERT_TRUE(station.store->getArticleWeights("29991231_000000", "A", one));
    EXPECT_EQ((std::list<int>{11, 10}), one["A"]);
}

// A barcode that another tool wrote as a BLOB: "getall" pages over it like
// over its text and ends with every row.
TEST(StatisticStoreTest, GetAllPagesOverABarcodeStoredAsBlob)
{
    SqlTestFolder folder;
    StatisticStation station(folder);
    ASSERT_TRUE(station.init());
    ASSERT_TRUE(SqlTestFolder::rawExec(
        station.path, "INSERT INTO weights_statistic (barcode, weight, timestamp) VALUES ('4001', 1, '20260101_000000'), "
                      "('4002', 2, '20260101_000000'), (X'34303033', 3, '20260101_000000'), "
                      "('4004', 4, '20260101_000000'), ('4005', 5, '20260101_000000');"));
    // Confirms that the raw insert stored one barcode with SQLite's blob type.
    ASSERT_EQ(1, station.raw("SELECT count(*) FROM weights_statistic WHERE typeof(barcode)='blob';"));
    StatisticStoreRequestTarget target(*station.store);
    std::atomic<bool> abandon(false);
    // Two rows per page, so paging must cross the blob row; the last argument points at the
    // abandon flag set below.
    StatisticRequestDispatcher dispatcher(target, 1.0, 2, &abandon);
    std::future<std::string> reply =
        std::async(std::launch::async, [&] { return dispatcher.dispatch("getall 19700101_000000", "peer"); });
    const bool ended = reply.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    abandon = true; // lets a paging that never ends go
    EXPECT_TRUE(ended);
    // The blob row is expected as the third line, in order among its text neighbours, with every
    // row present exactly once.
    EXPECT_EQ("4001 1\r\n4002 2\r\n4003 3\r\n4004 4\r\n4005 5\r\nendofdata\r\n", reply.get());
}

TEST(StatisticStoreTest, RemoveLeavesWaitingSamples)
{
    SqlTestFolder folder;
    StatisticStation station(folder);
    ASSERT_TRUE(station.init());
    station.store->update("A", 100);
    ASSERT_TRUE(waitFor([&]() { return station.ranges("A").size() == 1; }));
    station.store->updateOutOfRange("A", 900);
    ASSERT_TRUE(station.settle());
    // remove clears A's samples and range but leaves its waiting out-of-range sample.
    EXPECT_TRUE(station.store->remove("A"));
    EXPECT_EQ(0, station.raw("SELECT count(*) FROM weights_statistic;"));
    EXPECT_EQ(0, station.raw("SELECT count(*) FROM weights_range;"));
    EXPECT_EQ(1, station.raw("SELECT count(*) FROM weights_statistic_out_of_range;"));
}

// A removal does not wait for a range run, and the ranges that run computed
// for the removed barcode are not written back.
TEST(StatisticStoreTest, RemoveDoesNotWaitForTheCalculatorAndItsRangesStayRemoved)
{
    SqlTestFolder folder;
    StatisticStation station(folder);
    ASSERT_TRUE(station.init());
    station.store->update("A", 100);
    ASSERT_TRUE(waitFor([&]() { return station.ranges("A").size() == 1; }));
    WeightRangeList computed;
    // Reads A's range as a run would produce it and flags it for recalculation, so it can be
    // written back as a computed result.
    station.store->get("A", computed, ORDER_BY_COUNT);
    ASSERT_EQ(1u, computed.size());
    computed[0].recalculate = true;
    {
        // Holding the calculator's lock stands for a range run in progress; the removal must
        // finish within 30 seconds while the lock is held.
        std::unique_lock<std::mutex> run = station.calculator->lockCalculation();
        std::future<bool> removal = std::async(std::launch::async, [&]() { return station.store->remove("A"); });
        const bool done = removal.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        // Released before the assertions, because a removal still blocked on the lock would make
        // the future's destructor wait forever.
        run.unlock();
        ASSERT_TRUE(done) << "the removal waited for the range run";
        EXPECT_TRUE(removal.get());
    }
    // Writing the computed ranges back reports success but must not bring A's range back.
    EXPECT_TRUE(station.store->updateCalculatedWeightRange("A", computed));
    EXPECT_EQ(0, station.raw("SELECT count(*) FROM weights_range;"));
}

TEST(StatisticStoreTest, UpdateArticleWeightsStoresAllWithoutTellingTheCalculator)
{
    SqlTestFolder folder;
    StatisticStation station(folder);
    ASSERT_TRUE(station.init());
    StatisticWeightList weights;
    weights["A"] = {1, 2};
    weights["B"] = {3};
    // The three samples of A and B go straight into weights_statistic.
    EXPECT_TRUE(station.store->updateArticleWeights(weights));
    EXPECT_EQ(3, station.raw("SELECT count(*) FROM weights_statistic;"));
    station.store->update("C", 5); // queued behind nothing: the calculator is idle
    ASSERT_TRUE(waitFor([&]() { return station.ranges("C").size() == 1; }));
    // Only C, updated singly, gets a range; the direct write gave A and B none.
    EXPECT_EQ(1, station.raw("SELECT count(*) FROM weights_range;"));
}

TEST(StatisticStoreTest, CleaningRangesKeepsTheNewestOfABarcodeUnlessCleanAll)
{
    SqlTestFolder folder;
    StatisticStation station(folder);
    ASSERT_TRUE(station.init());
    ASSERT_TRUE(SqlTestFolder::rawExec(
        station.path, "INSERT INTO weights_range (barcode, weight, deviation, count, timestamp) VALUES "
                      "('A', 100, 1, 3, '20250101_000000'), ('A', 200, 1, 3, '20250201_000000'), "
                      "('B', 300, 1, 3, '20250101_000000'), ('C', 400, 1, 3, '20250301_000000');"));
    // Only A's older range is removed; A keeps its newest, and B and C each keep their barcode's
    // only range.
    EXPECT_TRUE(station.store->cleanWeightRanges(6, "20250301_000000", false));
    EXPECT_EQ(0, station.raw("SELECT count(*) FROM weights_range WHERE weight=100;"));
    EXPECT_EQ(3, station.raw("SELECT count(*) FROM weights_range;"));
    // Stamped exactly at the cut-off: stays.
    EXPECT_TRUE(station.store->cleanWeightRanges(1001, "20250301_000000", true));
    // With cleanAll set, even a barcode's newest range goes unless it is stamped at or after the
    // cut-off, so only C remains.
    EXPECT_EQ(1, station.raw("SELECT count(*) FROM weights_range;"));
    EXPECT_EQ(400, station.raw("SELECT weight FROM weights_range;"));
}

TEST(StatisticStoreTest, FailedInitMakesEveryOperationFailWithAnError)
{
    SqlTestFolder folder;
    test::ColumnConfiguration configuration;
    // The file's folder does not exist, so opening the database fails.
    configuration.setValue("STORAGE", "WEIGHT_STATISTIC_DB_PATH", folder.root() + "/missing/folder/x.db");
    StatisticWeightDatabaseController store(folder.dat());
    EXPECT_FALSE(store.init(&configuration, nullptr, false));
    EXPECT_TRUE(folder.logHas("Failed to connect to the statistic weight database: "));
    // Starts with one element to show that a failed get clears the output.
    std::vector<WeightDeviationType> answer(1);
    EXPECT_FALSE(store.get("A", answer));
    EXPECT_TRUE(answer.empty());
    store.update("A", 1);
    store.updateOutOfRange("A", 1);
    store.updateBulk({{"A", 1}});
    EXPECT_FALSE(store.remove("A"));
    EXPECT_FALSE(store.updateArticleWeights({{"A", {1}}}));
    EXPECT_FALSE(store.cleanWeightSamples());
    EXPECT_FALSE(store.createDatabaseBackup());
    // A stamp read on an unopened store falls back to the epoch default.
    EXPECT_EQ("19700101_000000", store.getLastSynchronizationTimestamp(RANGE_RECALCULATION));
    EXPECT_FALSE(store.createInitialRangesFromHeuristicDatabase());
    EXPECT_TRUE(folder.logHas("is not open"));

    // A null configuration makes init fail with its own log line.
    EXPECT_FALSE(store.init(nullptr, nullptr, false));
    EXPECT_TRUE(folder.logHas("Failed to initialize weight statistic database. Config ptr=NULL"));
}

TEST(StatisticStoreTest, DatedBackupIsWrittenBesideTheFile)
{
    SqlTestFolder folder;
    StatisticStation station(folder);
    ASSERT_TRUE(station.init());
    station.store->update("A", 100);
    ASSERT_TRUE(station.settle());
    ASSERT_TRUE(station.store->createDatabaseBackup());
    bool found = false;
    for (const std::string& name : folder.datEntries())
    {
        // Only the name's prefix and length are compared: the stem, a stamp and a suffix, whatever
        // the stamp is.
        found = found || (name.rfind("weights_statistic_", 0) == 0 && name.size() == std::string("weights_statistic_20260101_000000_DAY.db").size());
    }
    EXPECT_TRUE(found);
    // The store goes on working after the backup.
    station.store->update("A", 101);
    ASSERT_TRUE(station.settle());
    // Both samples reach the file, so the store still accepts writes after the backup.
    EXPECT_EQ(2, station.raw("SELECT count(*) FROM weights_statistic;"));
}

} // namespace
} // namespace sco
} // namespace zarn
