/*
 * Tests of the statistic weight-range calculator and the DailySchedule helper, run on SQLite files
 * through StatisticStation. Some tests call the calculator's pure steps directly: deviation
 * spreading, mean and deviation, and cleaning rules. Others feed samples through the store and
 * read the stored ranges and the log. The timer tests inject a fixed clock and a short check
 * interval into the station, then use waitFor to poll until the worker thread has done its work.
 * The nightly run is also started directly with triggerWeightRangeCalculator and a given
 * timestamp, so the cleaning cut-offs can be derived from that time.
 */
#include <atomic>
#include <string>
#include <vector>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

#include "LibWeightDatabase/Source/StatisticDatabase/Common/DailySchedule.h"
#include "LibWeightDatabase/Test/StatisticTestSupport.h"

namespace zarn {
namespace sco {
namespace {

namespace pt = boost::posix_time;
using test::SqlTestFolder;
using test::StatisticStation;
using test::waitFor;

pt::ptime at(const std::string& text)
{
    return pt::time_from_string(text);
}

// Builds a range with only the fields that spreadDeviation reads set; min, max, timestamp and
// recalculate keep their defaults.
WeightRange range(int id, float weight, float deviation, int count)
{
    WeightRange r;
    r.id = id;
    r.weight = weight;
    r.deviation = deviation;
    r.count = count;
    return r;
}

TEST(WeightRangeCalculatorTest, SpreadDeviationCases)
{
    SqlTestFolder folder;
    StatisticStation station(folder);
    ASSERT_TRUE(station.init());
    WeightRangeCalculator& calculator = *station.calculator;

    // First range: hi.
    WeightRange first = range(0, 500.0F, 0.0F, 1);
    // With no other ranges, a new range of 500 g gets 100, the upper bound hi, which is 20% of
    // 500.
    calculator.spreadDeviation(first, {});
    EXPECT_FLOAT_EQ(100.0F, first.deviation);
    // A further range takes the largest deviation of the others, within lo..hi.
    WeightRange second = range(0, 300.0F, 0.0F, 1);
    // The largest deviation among the others is 70, but hi for 300 g is 300 * 0.2 = 60, so it is
    // capped at 60.
    calculator.spreadDeviation(second, {range(1, 500.0F, 8.0F, 20), range(2, 510.0F, 70.0F, 3)});
    EXPECT_FLOAT_EQ(60.0F, second.deviation); // capped at hi of 300 g
    // Mature ranges keep their deviation, clamped.
    WeightRange mature = range(3, 500.0F, 2.0F, 12);
    calculator.spreadDeviation(mature, {});
    // A count of 12 counts as mature: the stored 2 is kept but raised to the lower bound, which
    // gives 5 here.
    EXPECT_FLOAT_EQ(5.0F, mature.deviation);
    // A negative weight: bounds from its absolute value.
    WeightRange negative = range(0, -500.0F, 0.0F, 1);
    calculator.spreadDeviation(negative, {});
    EXPECT_FLOAT_EQ(100.0F, negative.deviation);
    // A tolerance factor of 3 gives -500 ± 3 * 100, that is -800 to -200.
    StatisticWeightDatabaseController::applyTolerance(negative, 3);
    EXPECT_EQ(-800, negative.min);
    EXPECT_EQ(-200, negative.max);
    // A count outside the factor table does not read past it.
    WeightRange odd = range(4, 500.0F, 2.0F, -7);
    calculator.spreadDeviation(odd, {});
    EXPECT_FLOAT_EQ(100.0F, odd.deviation);
}

TEST(WeightRangeCalculatorTest, ConfiguredBoundsAndFilterLength)
{
    SqlTestFolder folder;
    StatisticStation station(folder);
    station.configuration.setValue("STORAGE", "FILTER_LENGTH", "40");
    station.configuration.setValue("STORAGE", "MIN_ABSOLUTE_DEVIATION", "9.0");
    ASSERT_TRUE(station.init());
    // Count 35 below a filter length of 40: factor 1.00.
    WeightRange young = range(5, 500.0F, 7.0F, 35);
    station.calculator->spreadDeviation(young, {});
    // A count of 35 is below the configured filter length of 40, so the factor is 1.00 and the
    // stored 7 is raised to the configured lower bound of 9.
    EXPECT_FLOAT_EQ(9.0F, young.deviation); // lo 9 wins over 7
    // lo above hi for a light article: hi.
    WeightRange light = range(6, 20.0F, 3.0F, 35);
    station.calculator->spreadDeviation(light, {});
    // For 20 g the configured lower bound of 9 lies above hi, and the test expects 5.5.
    EXPECT_FLOAT_EQ(5.5F, light.deviation);
}

TEST(WeightRangeCalculatorTest, MeanAndPopulationDeviation)
{
    float mean = -1.0F;
    float deviation = -1.0F;
    // On an empty list the function returns false and leaves both outputs as they were.
    EXPECT_FALSE(WeightRangeCalculator::calcAvgAndStdDev({}, mean, deviation));
    EXPECT_FLOAT_EQ(-1.0F, mean);
    EXPECT_FLOAT_EQ(-1.0F, deviation);
    ASSERT_TRUE(WeightRangeCalculator::calcAvgAndStdDev({498, 500, 502}, mean, deviation));
    EXPECT_FLOAT_EQ(500.0F, mean);
    // Population deviation of 498, 500 and 502: sqrt((4 + 0 + 4) / 3) = sqrt(8/3) ≈ 1.633.
    EXPECT_NEAR(1.633, deviation, 0.001);
}

TEST(WeightRangeCalculatorTest, BulkOfCloseWeightsWithoutRangesOpensOneRangeEach)
{
    SqlTestFolder folder;
    StatisticStation station(folder);
    ASSERT_TRUE(station.init());
    // Two samples arrive in one bulk with no range yet, so each opens its own range: 100 with
    // deviation 20 and 103 with deviation 20.6. They are not merged even though their intervals
    // overlap.
    station.store->updateBulk({{"A", 100}, {"A", 103}});
    const WeightRangeList ranges = station.ranges("A");
    ASSERT_EQ(2u, ranges.size());
    EXPECT_EQ(2, station.raw("SELECT count(*) FROM weights_statistic;"));
    EXPECT_EQ(1, station.raw("SELECT count(*) FROM weights_range WHERE weight=100 AND deviation=20;"));
    EXPECT_EQ(1, station.raw("SELECT count(*) FROM weights_range WHERE weight=103 AND abs(deviation-20.6)<0.001;"));
}

TEST(WeightRangeCalculatorTest, BulkProgressIsThinnedToAHundredth)
{
    SqlTestFolder folder;
    StatisticStation station(folder);
    ASSERT_TRUE(station.init());
    StatisticBulkList samples;
    for (int i = 0; i < 250; ++i)
    {
        samples.emplace_back("A" + std::to_string(i), 100);
    }
    // The log is cleared so that only the lines of this bulk are counted.
    folder.clearLog();
    station.store->updateBulk(samples);
    // 250 items give 125 progress lines, and the final 250/250 line still appears. The same number
    // of lines appears for range creation.
    EXPECT_EQ(125u, folder.logCount("updateBulk - Inserted new samples for "));
    EXPECT_TRUE(folder.logHas("updateBulk - Inserted new samples for 250/250 items"));
    EXPECT_EQ(125u, folder.logCount("updateMultipleWeights - Created new weight ranges for "));
    EXPECT_EQ(250, station.raw("SELECT count(*) FROM weights_range;"));
}

TEST(WeightRangeCalculatorTest, MatureRangeIsLeftForTheNightlyRun)
{
    SqlTestFolder folder;
    StatisticStation station(folder);
    ASSERT_TRUE(station.init());
    WeightRange known = range(0, 500.0F, 3.0F, 12);
    known.timestamp = "20260101_000000";
    known.recalculate = true;
    // A count of 12 marks the range as mature. The bulk sample must not raise its count or renew
    // its timestamp; that is left to the nightly recalculation.
    ASSERT_TRUE(station.store->updateArticleWeightRange("A", {known}));
    station.store->updateBulk({{"A", 505}});
    const WeightRangeList ranges = station.ranges("A");
    ASSERT_EQ(1u, ranges.size());
    EXPECT_EQ(12, ranges[0].count);
    EXPECT_EQ("20260101_000000", ranges[0].timestamp);
}

// A sample inside two ranges goes to the one with more samples; a bound
// belongs to its range.
TEST(WeightRangeCalculatorTest, SampleGoesToTheFirstRangeByCountBoundsIncluded)
{
    SqlTestFolder folder;
    StatisticStation station(folder);
    ASSERT_TRUE(station.init());
    for (const char* barcode : {"A", "B"})
    {
        // The ranges span weight ± 3 × deviation, so 500 ± 30 gives 470..530 and 520 ± 30 gives
        // 490..550.
        WeightRange fewer = range(0, 500.0F, 10.0F, 5); // 470..530
        WeightRange more = range(0, 520.0F, 10.0F, 8);  // 490..550
        fewer.timestamp = more.timestamp = "20260101_000000";
        fewer.recalculate = more.recalculate = true;
        ASSERT_TRUE(station.store->updateArticleWeightRange(barcode, {fewer, more}));
    }
    // 515 lies in both ranges and goes to the one with count 8. 470 lies only in the first range,
    // exactly on its lower bound.
    station.store->update("A", 515);
    station.store->update("B", 470);
    // The updates are handled asynchronously, and settle() waits for them before the ranges are
    // read.
    ASSERT_TRUE(station.settle());

    const WeightRangeList a = station.ranges("A");
    ASSERT_EQ(2u, a.size());
    EXPECT_FLOAT_EQ(500.0F, a[0].weight); // untouched, now first by count
    EXPECT_EQ(5, a[0].count);
    // The range that took the sample is recalculated from the samples stored for it, of which
    // there is one, so its weight becomes 515 and its count 1. Ranges are listed by count, so it
    // now comes second.
    EXPECT_FLOAT_EQ(515.0F, a[1].weight); // recalculated from its one sample
    EXPECT_EQ(1, a[1].count);
    EXPECT_FLOAT_EQ(10.0F, a[1].deviation); // the largest deviation of the barcode
    const WeightRangeList b = station.ranges("B");
    ASSERT_EQ(2u, b.size());
    EXPECT_FLOAT_EQ(520.0F, b[0].weight);
    EXPECT_FLOAT_EQ(470.0F, b[1].weight);
    EXPECT_EQ(1, b[1].count);
}

TEST(DailyScheduleTest, FirstRunAndCatchUp)
{
    struct Case
    {
        const char* now;
        const char* last;
        bool missed;
        const char* due;
    };
    // Each case gives the clock, the last run timestamp, whether a run was missed and the expected
    // due time, all with a daily time of 04:00. A run counts as missed only when today's 04:00 has
    // passed without a run after it, or when the last run was long ago. An unreadable last time
    // counts as nothing missed and schedules the next day.
    const Case cases[] = {
        {"2026-12-12 03:00:00", "19700101_000000", true, "2026-12-11 04:00:00"},
        {"2026-12-12 03:00:00", "20261211_040500", false, "2026-12-12 04:00:00"},
        {"2026-12-12 05:00:00", "20261211_040500", true, "2026-12-12 04:00:00"},
        {"2026-12-12 05:00:00", "20261212_040000", false, "2026-12-13 04:00:00"},
        {"2026-12-12 05:00:00", "not a time", false, "2026-12-13 04:00:00"},
        {"2026-12-12 04:00:00", "20261211_040000", false, "2026-12-12 04:00:00"},
    };
    for (const Case& c : cases)
    {
        const DailySchedule::FirstRun run = DailySchedule::firstRun("04:00", c.last, at(c.now));
        EXPECT_EQ(c.missed, run.missed) << c.now << " " << c.last;
        EXPECT_EQ(at(c.due), run.due) << c.now << " " << c.last;
    }
    // isDue is strict: a run is due only once the clock is past the due time, and an unset due
    // time is never due.
    EXPECT_FALSE(DailySchedule::isDue(at("2026-12-12 04:00:00"), at("2026-12-12 04:00:00")));
    EXPECT_TRUE(DailySchedule::isDue(at("2026-12-12 04:00:00"), at("2026-12-12 04:00:01")));
    EXPECT_FALSE(DailySchedule::isDue(pt::ptime(), at("2026-12-12 04:00:01")));
    EXPECT_EQ(at("2026-12-13 04:00:00"), DailySchedule::followingDay(at("2026-12-12 04:00:00")));
    // An unreadable time of day is midnight.
    EXPECT_EQ(at("2026-12-13 00:00:00"), DailySchedule::firstRun("xx", "", at("2026-12-12 05:00:00")).due);
}

TEST(WeightRangeCalculatorTest, MissedRunIsCaughtUpByTheFirstCheck)
{
    SqlTestFolder folder;
    {
        StatisticStation setup(folder);
        ASSERT_TRUE(setup.init());
        // The run from the previous day at 04:05 is stored first, so the station built next with
        // its clock at 05:00 finds today's 04:00 run missing.
        setup.store->setLastSynchronizationTimestamp(RANGE_RECALCULATION, "20261211_040500");
    }
    folder.clearLog();
    StatisticStation station(folder, std::chrono::milliseconds(20), []() { return at("2026-12-12 05:00:00"); });
    ASSERT_TRUE(station.init());
    EXPECT_TRUE(folder.logHas("was not made as expected."));
    ASSERT_TRUE(waitFor([&]() {
        // The catch-up run records the injected clock time as its timestamp, not 04:00.
        return station.store->getLastSynchronizationTimestamp(RANGE_RECALCULATION) == "20261212_050000";
    }));
    EXPECT_TRUE(folder.logHas("Timer trigged calculation and cleaning of weight ranges"));
    // After catching up, the next run is the following day at 04:00.
    ASSERT_TRUE(waitFor([&]() { return station.calculator->getNextRecalculationTime() == at("2026-12-13 04:00:00"); }));
    EXPECT_TRUE(waitFor([&]() { return folder.logHas("Timer trigged to check if it is time for recalculation.  Recalc_time="); }));
}

TEST(WeightRangeCalculatorTest, RunNotDueOnlyChecks)
{
    SqlTestFolder folder;
    {
        StatisticStation setup(folder);
        ASSERT_TRUE(setup.init());
        setup.store->setLastSynchronizationTimestamp(RANGE_RECALCULATION, "20261211_040500");
    }
    folder.clearLog();
    // At 03:00 today's run is still ahead, so nothing is missed and the due time is 04:00. The 10
    // ms timer only checks, at least three times, without running.
    StatisticStation station(folder, std::chrono::milliseconds(10), []() { return at("2026-12-12 03:00:00"); });
    ASSERT_TRUE(station.init());
    EXPECT_FALSE(folder.logHas("was not made as expected."));
    EXPECT_EQ(at("2026-12-12 04:00:00"), station.calculator->getNextRecalculationTime());
    ASSERT_TRUE(waitFor([&]() { return folder.logCount("Timer trigged to check") >= 3; }));
    EXPECT_FALSE(folder.logHas("Timer trigged calculation and cleaning"));
}

TEST(WeightRangeCalculatorTest, CleaningRulesFromColumns)
{
    struct Case
    {
        const char* counts;
        const char* days;
        std::map<int, int> rules;
    };
    // Counts and days are paired by position. In the first case the extra count 1000 has no day
    // and is dropped. A duplicate count keeps its first pairing. A count of 0 is kept but logged
    // as invalid. With nothing configured, the defaults apply.
    const Case cases[] = {
        {"1|5|1000", "7|28", {{1, 7}, {5, 28}}},
        {"5|5", "10|20", {{5, 10}}},
        {"0|5", "3|28", {{0, 3}, {5, 28}}},
        {nullptr, nullptr, {{1, 7}, {5, 28}, {1000, 365}}},
    };
    for (const Case& c : cases)
    {
        SqlTestFolder folder;
        StatisticStation station(folder);
        if (c.counts != nullptr)
        {
            station.configuration.setValue("STORAGE", "CLEAN_WEIGHT_RANGE_COUNT", c.counts);
            station.configuration.setValue("STORAGE", "CLEAN_WEIGHT_RANGE_DAYS", c.days);
        }
        ASSERT_TRUE(station.init());
        EXPECT_EQ(c.rules, station.calculator->getRangeCleaningRules()) << (c.counts ? c.counts : "none");
        folder.clearLog();
        station.calculator->triggerWeightRangeCalculator("20260101_120000");
        if (c.counts == nullptr)
        {
            // Cut-offs are counted back from the trigger time of 2026-01-01 12:00: 365 days, 28
            // days and 7 days. Each rule deletes ranges whose count is at most its own count, and
            // only the largest rule has cleanAll=1.
            EXPECT_TRUE(folder.logHas("Delete ranges with count<1001 that are older than ts=20250101_120000 cleanAll=1"));
            EXPECT_TRUE(folder.logHas("Delete ranges with count<6 that are older than ts=20251204_120000 cleanAll=0"));
            EXPECT_TRUE(folder.logHas("Delete ranges with count<2 that are older than ts=20251225_120000 cleanAll=0"));
        }
        else if (std::string(c.counts) == "0|5")
        {
            EXPECT_TRUE(folder.logHas("Configured count for weight range cleaning can not be less than 1. Count=0"));
            EXPECT_TRUE(folder.logHas("Delete ranges with count<6 that are older than ts=20251204_120000 cleanAll=1"));
        }
    }
}

TEST(WeightRangeCalculatorTest, TriggerRunsTheNightlyWorkAtTheGivenTime)
{
    SqlTestFolder folder;
    StatisticStation station(folder);
    ASSERT_TRUE(station.init());
    // The samples are chosen around the cut-offs. Out-of-range samples fall just before and
    // exactly on 30 days back. Range B has count 3 and is a year old. C has three samples newer
    // than any run.
    ASSERT_TRUE(SqlTestFolder::rawExec(
        station.path,
        "INSERT INTO weights_statistic_out_of_range (barcode, weight, timestamp) VALUES "
        "('A', 1, '20251211_115959'), ('A', 2, '20251211_120000');"
        "INSERT INTO weights_range (barcode, weight, deviation, count, timestamp) VALUES "
        "('B', 100, 1, 3, '20241231_000000');"
        "INSERT INTO weights_statistic (barcode, weight, timestamp) VALUES "
        "('C', 500, '20251231_000000'), ('C', 502, '20251231_000001'), ('C', 498, '20251231_000002');"));
    station.calculator->triggerWeightRangeCalculator("20260101_120000");

    // Only the sample exactly at the cut-off survives, so the boundary is kept and anything older
    // is deleted.
    EXPECT_EQ(2, station.raw("SELECT weight FROM weights_statistic_out_of_range;"));
    EXPECT_EQ(1, station.raw("SELECT count(*) FROM weights_statistic_out_of_range;"));
    EXPECT_EQ(0, station.raw("SELECT count(*) FROM weights_range WHERE barcode='B';"));
    EXPECT_EQ("20260101_120000", station.store->getLastSynchronizationTimestamp(RANGE_RECALCULATION));
    // Samples newer than the last run open and recalculate C's range.
    const WeightRangeList c = station.ranges("C");
    ASSERT_EQ(1u, c.size());
    EXPECT_EQ(3, c[0].count);
    EXPECT_FLOAT_EQ(500.0F, c[0].weight);

    // A later run with no new samples leaves the range alone.
    const std::string stamp = c[0].timestamp;
    // The second run has no samples newer than the first, so C's timestamp must stay the same.
    station.calculator->triggerWeightRangeCalculator("20260102_120000");
    EXPECT_EQ(stamp, station.ranges("C").at(0).timestamp);
}

TEST(WeightRangeCalculatorTest, StopIsLoggedInOrderJoinsAndRunsOnce)
{
    SqlTestFolder folder;
    // The folder lives outside the loop, so the second pass reuses the file and finds the first
    // pass's sample.
    for (int pass = 0; pass < 2; ++pass)
    {
        StatisticStation station(folder);
        ASSERT_TRUE(station.init());
        folder.clearLog();
        station.calculator->stop();
        const std::string log = folder.log();
        const char* steps[] = {"Stopping WeightRangeCalculator", "ioService.stop() finished", "work.reset() finished",
                               "m_workerThread.interrupt() finished", "m_workerThread.join() finished",
                               "WeightRangeCalculator stopped"};
        size_t last = 0;
        for (const char* step : steps)
        {
            // Each search starts where the previous step was found, so the steps must appear in
            // this order.
            const size_t found = log.find(step, last);
            ASSERT_NE(std::string::npos, found) << step;
            last = found;
        }
        EXPECT_EQ(std::string::npos, log.find("ERROR"));
        // A second stop() must not log a second "stopped" line.
        station.calculator->stop();
        EXPECT_EQ(1u, folder.logCount("WeightRangeCalculator stopped"));
        // Samples after the stop are stored; their ranges wait for the next start.
        station.store->update("A", 100);
        // The sample is still stored after stop(), so the count grows by one each pass: 1, then 2.
        EXPECT_EQ(pass + 1, station.raw("SELECT count(*) FROM weights_statistic;"));
    }
}

} // namespace
} // namespace sco
} // namespace zarn
