#pragma once

#include <climits>
#include <cstdint>
#include <limits>

namespace zarn {
namespace sco {
namespace flowLogic {
namespace moving {

// The transport's weight sums run in 64 bits; one outside the int range
// matches no article.
inline bool fitsInt(int64_t value)
{
    return value >= INT_MIN && value <= INT_MAX;
}

inline int64_t magnitude(int64_t value)
{
    return value < 0 ? -value : value;
}

// Bounds (inclusive) of the share of the passing time at which a weight
// increase is taken for the article's own swing and filtered out.
const int kIncreaseFilterLow = 10;
const int kIncreaseFilterHigh = 30;

// When in the passing the weight rose, in percent of the passing time; a
// passing time of 0 or less gives no finite share.
inline double increasePercentage(int64_t durationMs, int64_t increaseMs)
{
    if (durationMs <= 0)
    {
        return std::numeric_limits<double>::infinity();
    }
    return static_cast<double>(increaseMs) / static_cast<double>(durationMs) * 100.0;
}

inline bool increaseFilteredOut(double percentage)
{
    return percentage >= kIncreaseFilterLow && percentage <= kIncreaseFilterHigh;
}

} // namespace moving
} // namespace flowLogic
} // namespace sco
} // namespace zarn
