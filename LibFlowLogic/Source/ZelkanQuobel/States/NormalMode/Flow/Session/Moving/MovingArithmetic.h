#pragma once

#include <climits>
#include <cstdint>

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

} // namespace moving
} // namespace flowLogic
} // namespace sco
} // namespace zarn
