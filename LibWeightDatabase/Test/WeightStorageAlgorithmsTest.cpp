/*
 * Drives WeightStorageAlgorithms through init, update and get with fixed expectations. update
 * folds one sample into a weight, deviation and count that the caller keeps and passes back each
 * time, and get turns those three into rounded, clamped int32 answers. The cases check the running
 * values over four samples, the rounding and saturation of get, and that the count stays within
 * the length given to init.
 */
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "LibLogger/Test/ScopedLogDirectory.h"
#include "LibWeightDatabase/Source/HeuristicDatabase/WeightStorageAlgorithms.h"

namespace zarn {
namespace sco {
namespace weightDatabase {
namespace {

// One row of the expected trace: the sample fed to update, the deviation it should leave, the
// count after it, and the weight and deviation that get should then answer.
struct Step
{
    int sample;
    float deviation; // after the sample
    int number;
    int answeredWeight;
    int answeredDeviation;
};

TEST(WeightStorageAlgorithmsTest, SamplesFoldAsTheFilterCounts)
{
    // Captures the log so the last check of this test can find the update message.
    test::ScopedLogDirectory logs;
    WeightStorageAlgorithms filter;
    ASSERT_TRUE(filter.init(30, 5.5f, 0.2f, 1.0f, 0.01f));
    const std::vector<Step> steps = {
        {500, 0.0f, 1, 500, 106}, {510, 5.5902f, 2, 505, 107}, {505, 4.5644f, 3, 505, 30}, {505, 3.9528f, 4, 505, 12}};
    // The running weight, deviation and count live in the caller, start at zero and are passed
    // back into every update.
    float weight = 0;
    float deviation = 0;
    int32_t number = 0;
    for (const Step& step : steps)
    {
        filter.update(step.sample, weight, deviation, number);
        EXPECT_EQ(step.number, number);
        EXPECT_NEAR(step.deviation, deviation, 1e-3) << step.sample;
        int32_t outWeight = 0;
        int32_t outDeviation = 0;
        EXPECT_TRUE(filter.get(weight, deviation, number, outWeight, outDeviation));
        EXPECT_EQ(step.answeredWeight, outWeight);
        EXPECT_EQ(step.answeredDeviation, outDeviation) << "after " << number << " samples";
    }
    // The second sample, 510, moved the weight from 500 to 505 with the deviation 5.59017 that the
    // table expects.
    EXPECT_NE(std::string::npos, logs.text().find("Updated article weight 510 to 505(5.59017)"));
}

struct GetCase
{
    float weight;
    float deviation;
    int32_t number;
    int32_t weightOut;
    int32_t deviationOut;
};

TEST(WeightStorageAlgorithmsTest, AnswerIsClampedAndRounded)
{
    WeightStorageAlgorithms filter;
    filter.init(30, 5.5f, 0.2f, 1.0f, 0.01f);
    const std::vector<GetCase> cases = {
        {0.0f, 0.0f, 1, 0, 6},          // upper limit 5.5 caps the first-sample tolerance
        {1000.0f, 0.001f, 30, 1000, 11}, // lower limit
        {504.5f, 0.0f, 30, 505, 6},      // half rounds up
        {504.49f, 0.0f, 30, 504, 6},
        {1000.0f, 100.0f, 40, 1000, 100}, // unscaled from 32 on
        {1000.0f, 100.0f, 31, 1000, 100}, // factor 1.00
        {1000.0f, 100.0f, -5, 1000, 206}, // a damaged count counts as none
        {1000.0f, 50.0f, 1000000, 1000, 50},
        {-12.0f, 3.0f, 40, -12, 3}, // half up below zero too
        {-11.5f, 3.0f, 40, -11, 3},
        {2147483647.0f, 0.0f, 40, 2147483647, 21474837}, // held within int, never wrapped
        {-3.0e9f, 0.0f, 40, -2147483647 - 1, 30000000},
        {3.0e38f, 1.0e30f, 5, 2147483647, 2147483647},
    };
    for (const GetCase& c : cases)
    {
        int32_t weight = -1;
        int32_t deviation = -1;
        EXPECT_TRUE(filter.get(c.weight, c.deviation, c.number, weight, deviation));
        EXPECT_EQ(c.weightOut, weight) << c.weight << "/" << c.number;
        EXPECT_EQ(c.deviationOut, deviation) << c.weight << "/" << c.number;
    }
}

TEST(WeightStorageAlgorithmsTest, CountStaysWithinTheFilterLength)
{
    test::ScopedLogDirectory logs(Logger::ERROR);
    for (int32_t length : {0, 1, 3, 30})
    {
        WeightStorageAlgorithms filter;
        filter.init(length, 5.5f, 0.2f, 1.0f, 0.01f);
        float weight = 0;
        float deviation = 0;
        int32_t number = 0;
        for (int i = 0; i < 40; ++i)
        {
            filter.update(100, weight, deviation, number);
            // Two samples give a count of 2 for every length, including 0 and 1.
            if (i == 1)
            {
                EXPECT_EQ(2, number) << length;
            }
        }
        // Lengths 0 and 1 still end at 2; longer ones stop at their length, here 3 and 30 after 40
        // samples.
        EXPECT_EQ(length < 2 ? 2 : length, number);
    }
    // A damaged store's largest count is capped, not wrapped.
    {
        WeightStorageAlgorithms filter;
        filter.init(30, 5.5f, 0.2f, 1.0f, 0.01f);
        float weight = 100;
        float deviation = 0;
        int32_t number = 2147483647;
        filter.update(100, weight, deviation, number);
        EXPECT_EQ(30, number);
    }
    // At full length a sample moves the weight by 1/N of its difference.
    WeightStorageAlgorithms filter;
    filter.init(10, 5.5f, 0.2f, 1.0f, 0.01f);
    float weight = 100;
    float deviation = 0;
    int32_t number = 10;
    filter.update(200, weight, deviation, number);
    // From 100 with a count of 10, a sample of 200 moves the weight by (200 - 100) / 10 = 10, to
    // 110.
    EXPECT_FLOAT_EQ(110.0f, weight);
}

} // namespace
} // namespace weightDatabase
} // namespace sco
} // namespace zarn
