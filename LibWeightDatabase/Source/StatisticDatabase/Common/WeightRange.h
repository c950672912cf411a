#pragma once

#include <string>
#include <utility>
#include <vector>

namespace zarn {
namespace sco {

// One weight range of a barcode in the statistic store. min and max are
// derived from weight and deviation (never stored); recalculate marks the
// ranges an update concerns and is what gets written back; samples are
// gathered during a recalculation only.
struct WeightRange
{
    int id = 0; // 0: no row yet
    float weight = 0.0F;
    float deviation = 0.0F;
    int count = 0;
    std::string timestamp; // "%Y%m%d_%H%M%S", local time of the last change
    int min = 0;
    int max = 0;
    bool recalculate = false;
    std::vector<int> samples;

    WeightRange() = default;
    // A copy starts without samples; assignment and moves carry them.
    WeightRange(const WeightRange& other)
        : id(other.id)
        , weight(other.weight)
        , deviation(other.deviation)
        , count(other.count)
        , timestamp(other.timestamp)
        , min(other.min)
        , max(other.max)
        , recalculate(other.recalculate)
    {
    }
    WeightRange(WeightRange&& other) noexcept = default;
    WeightRange& operator=(const WeightRange& other) = default;
    WeightRange& operator=(WeightRange&& other) noexcept = default;
};

typedef std::vector<WeightRange> WeightRangeList;

// Whole grams, truncated toward zero and held within int: a range or a
// learnt weight read from an older database can carry any value.
inline int saturatingGrams(double value)
{
    if (value != value)
    {
        return 0;
    }
    if (value >= 2147483648.0)
    {
        return 2147483647;
    }
    if (value <= -2147483648.0)
    {
        return -2147483647 - 1;
    }
    return static_cast<int>(value);
}

} // namespace sco
} // namespace zarn
