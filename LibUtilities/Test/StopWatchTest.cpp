/*
 * Tests StopWatchTimeMeasurements, a series of durations whose figures are computed by
 * calculateMeasurements, and StopWatch, which times start to stop. Precision 0 gives milliseconds
 * and precision 1 gives microseconds. In multiple mode StopWatch adds each stop to its series. The
 * getters read the figures of the last calculateMeasurements, so that call comes before every
 * check.
 */
#include "LibUtilities/Source/StopWatch.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace zarn {
namespace sco {
namespace {

using boost::posix_time::microseconds;

struct SeriesCase
{
    StopWatchPrecision_t precision;
    int64_t minimum;
    int64_t maximum;
    int64_t accumulated;
    int64_t average;
    int64_t stdDev;
    const char* unit;
};

TEST(StopWatchTimeMeasurementsTest, SeriesStatisticsInEitherUnit)
{
    // For durations of 1000, 2000 and 6000 microseconds the sum is 9000 and the mean is 3000. The
    // deviations square to 4e6, 1e6 and 9e6, which sum to 14e6; divided by the count of 3 that is
    // about 4.67e6, whose root is 2160. In milliseconds the same figures are 1, 6, 9, 3 and 2.
    const SeriesCase cases[] = {
        {1, 1000, 6000, 9000, 3000, 2160, "\xC2\xB5s"},
        {0, 1, 6, 9, 3, 2, "ms"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.precision);
        StopWatchTimeMeasurements series;
        series.setPrecision(c.precision);
        series.push_back(microseconds(1000));
        series.push_back(microseconds(2000));
        series.push_back(microseconds(6000));
        series.calculateMeasurements();
        EXPECT_EQ(3u, series.getSize());
        EXPECT_EQ(c.minimum, series.getMinTime());
        EXPECT_EQ(c.maximum, series.getMaxTime());
        EXPECT_EQ(c.accumulated, series.getAccumulatedTime());
        EXPECT_EQ(c.average, series.getAvgTime());
        EXPECT_EQ(c.stdDev, series.getStdDevTime());
        EXPECT_EQ(c.unit, series.getUnit());
    }
}

TEST(StopWatchTimeMeasurementsTest, MillisecondsAreCutTowardsZero)
{
    StopWatchTimeMeasurements series;
    series.push_back(microseconds(1999));
    series.push_back(microseconds(999));
    series.calculateMeasurements();
    // 999 microseconds give 0 ms and 1999 give 1 ms, not the rounded 1 and 2.
    EXPECT_EQ(0, series.getMinTime());
    EXPECT_EQ(1, series.getMaxTime());
}

TEST(StopWatchTimeMeasurementsTest, OneDurationHasNoDeviationAndClearKeepsAccumulated)
{
    StopWatchTimeMeasurements series;
    series.setPrecision(1);
    series.push_back(microseconds(1500));
    series.calculateMeasurements();
    // A single duration has a deviation of 0, and its mean is the duration itself.
    EXPECT_EQ(0, series.getStdDevTime());
    EXPECT_EQ(1500, series.getAvgTime());

    series.clear();
    series.calculateMeasurements(); // empty: figures stay as cleared
    EXPECT_EQ(0u, series.getSize());
    EXPECT_EQ(0, series.getMinTime());
    EXPECT_EQ(0, series.getMaxTime());
    EXPECT_EQ(0, series.getAvgTime());
    // clear zeroes the count, minimum, maximum and mean but keeps the accumulated total.
    EXPECT_EQ(1500, series.getAccumulatedTime());
}

TEST(StopWatchTest, MeasuresOnTheSteadyClockInItsUnit)
{
    StopWatch watch(0, false);
    EXPECT_EQ("ms", watch.getUnit());
    watch.start();
    // Read straight after start, the time is at most 1 ms.
    EXPECT_LE(watch.getTime(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const int64_t elapsed = watch.elapsedTime();
    EXPECT_GE(elapsed, 20);
    EXPECT_LT(elapsed, 2000);
    watch.stop();
    EXPECT_GE(watch.getTime(), 20);
    // With multiple false, stop records nothing in the series.
    EXPECT_EQ(0u, watch.getTimeMeasurements().getSize()); // single mode keeps no series

    watch.setPrecision(1);
    EXPECT_EQ("\xC2\xB5s", watch.getUnit());
    // The last duration is read again in the new unit, so the same stop now reads at least 20000.
    EXPECT_GE(watch.getTime(), 20000);
}

TEST(StopWatchTest, MultipleModeCollectsEachStopUntilReset)
{
    StopWatch watch(1, true);
    EXPECT_TRUE(watch.getMultiple());
    for (int i = 0; i < 3; ++i)
    {
        watch.start();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        watch.stop();
    }
    StopWatchTimeMeasurements series = watch.getTimeMeasurements();
    EXPECT_EQ(3u, series.getSize());
    EXPECT_GE(series.getMinTime(), 2000);
    EXPECT_GE(series.getMaxTime(), series.getMinTime());
    EXPECT_GE(series.getAccumulatedTime(), 6000);
    const int64_t accumulated = series.getAccumulatedTime();

    watch.reset();
    series = watch.getTimeMeasurements();
    EXPECT_EQ(0u, series.getSize());
    EXPECT_EQ(0, series.getMaxTime());
    // reset empties the series the way clear does, and leaves the accumulated total unchanged.
    EXPECT_EQ(accumulated, series.getAccumulatedTime());

    watch.setMultiple(false);
    watch.stop();
    // Once multiple is off, a further stop adds nothing.
    EXPECT_EQ(0u, watch.getTimeMeasurements().getSize());
}

} // namespace
} // namespace sco
} // namespace zarn
