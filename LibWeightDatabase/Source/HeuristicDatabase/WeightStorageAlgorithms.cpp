/*
 * Computes per-barcode weight statistics. update folds each sample into a running mean and
 * deviation whose count stops growing at the filter length. get turns the stored mean, deviation
 * and count into a rounded weight and a tolerance. The tolerance is a count-dependent multiple of
 * the deviation, clamped between two linear functions of the weight.
 */
#include "LibWeightDatabase/Source/HeuristicDatabase/WeightStorageAlgorithms.h"

#include <cmath>
#include <iomanip>

#include "LibLogger/Source/Logger.h"
#include "LibWeightDatabase/Source/StatisticDatabase/Common/WeightRange.h"

namespace zarn {
namespace sco {
namespace weightDatabase {

// Indexed by sample count. Entries 0 and 1 are used as the base itself, and from 2 up they
// multiply the deviation. Counts of 32 and more use the deviation unscaled.
const float WeightStorageAlgorithms::SAMPLE_COUNT_FACTORS[kFactorCount] = {
    10000.0f, 10000.0f, 93.81f, 6.58f, 3.01f, 2.12f, 1.74f, 1.54f, 1.41f, 1.33f, 1.27f,
    1.22f,    1.19f,    1.16f,  1.14f, 1.12f, 1.10f, 1.09f, 1.08f, 1.06f, 1.06f, 1.05f,
    1.05f,    1.04f,    1.04f,  1.03f, 1.03f, 1.02f, 1.02f, 1.01f, 1.01f, 1.00f};

WeightStorageAlgorithms::WeightStorageAlgorithms()
    : m_filterLength(0)
    , m_maxAbsoluteDeviation(0)
    , m_maxRelativeDeviation(0)
    , m_minAbsoluteDeviation(0)
    , m_minRelativeDeviation(0)
{
}

WeightStorageAlgorithms::~WeightStorageAlgorithms() {}

bool WeightStorageAlgorithms::init(int32_t filterLength, float maxAbsoluteDeviation, float maxRelativeDeviation,
                                   float minAbsoluteDeviation, float minRelativeDeviation)
{
    // The parameters are only stored here; every call returns true.
    m_filterLength = filterLength;
    m_maxAbsoluteDeviation = maxAbsoluteDeviation;
    m_maxRelativeDeviation = maxRelativeDeviation;
    m_minAbsoluteDeviation = minAbsoluteDeviation;
    m_minRelativeDeviation = minRelativeDeviation;
    return true;
}

bool WeightStorageAlgorithms::get(float weight, float deviation, int32_t number, int32_t& outWeight,
                                  int32_t& outDeviation) const
{
    // A damaged store may hold any count: below 0 counts as 0, and the table
    // is never read past its end.
    double base;
    if (number < 2)
    {
        // With fewer than two samples the deviation means nothing. The huge base then leaves the
        // tolerance at the upper bound.
        base = SAMPLE_COUNT_FACTORS[number < 0 ? 0 : number];
    }
    else if (number < kFactorCount)
    {
        base = static_cast<double>(deviation) * SAMPLE_COUNT_FACTORS[number];
    }
    else
    {
        base = deviation;
    }
    const double a = std::fabs(std::trunc(static_cast<double>(weight)));
    const double lower = a * m_minRelativeDeviation + m_minAbsoluteDeviation;
    const double upper = a * m_maxRelativeDeviation + m_maxAbsoluteDeviation;
    // The lower bound is applied first and the upper one last. When lower exceeds upper, the upper
    // bound wins.
    const double t = lower > base ? lower : base;
    // Example: weight 500.4, deviation 3 and 5 samples give base 3 * 2.12 = 6.36. With min 0.01 *
    // 500 + 2 = 7 and max 0.05 * 500 + 10 = 35, the tolerance is 7.
    const double tolerance = t > upper ? upper : t;
    // Half up also below zero: a stored -12 g answers -12, not -11.
    // Held within int as the statistic side holds its ranges.
    outWeight = saturatingGrams(std::floor(static_cast<double>(weight) + 0.5));
    outDeviation = saturatingGrams(tolerance + 0.5);
    return true;
}

void WeightStorageAlgorithms::update(int32_t sample, float& weight, float& deviation, int32_t& number) const
{
    if (number < 1)
    {
        // First sample, or a damaged count below one: the state restarts from the sample alone.
        number = 1;
        weight = static_cast<float>(sample);
        deviation = 0;
    }
    else
    {
        // Capped before counting on: a stored INT_MAX must not wrap.
        number = number < m_filterLength ? number + 1 : m_filterLength;
        if (number < 2)
        {
            // Keeps n at least 2 even when the filter length is below 2, so the deviation update
            // always blends old and new.
            number = 2;
        }
        const double n = number;
        const double m = weight;
        const double d = deviation;
        const double s = sample;
        // At the filter length n stops growing, so each new sample keeps a weight of 1/n. The mean
        // then follows recent samples.
        const double mNew = (s + m * (n - 1)) / n;
        const double a = ((s - m) * (s - m) + (n - 1) * d * d) / n;
        const double b = ((s - mNew) * (s - mNew) + (n - 1) * d * d) / n;
        weight = static_cast<float>(mNew);
        // Example: n 4 after counting on, mean 100, deviation 2, sample 104. mNew is 101, a is (16
        // + 12) / 4 = 7 and b is (9 + 12) / 4 = 5.25. The deviation becomes sqrt(6.125), about
        // 2.47.
        deviation = static_cast<float>(std::sqrt((a + b) / 2));
    }
    // Skips building the trace text when that level is not reported.
    if (Logger::getReportLevel() > Logger::TRACE)
    {
        return;
    }
    SCO_LOG("WeightStorageAlgorithms", TRACE) << "Updated article weight " << sample << " to " << std::setprecision(6)
                                              << weight << "(" << deviation << ")";
}

} // namespace weightDatabase
} // namespace sco
} // namespace zarn
