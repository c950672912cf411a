#pragma once

#include <cstdint>
#include <string>

namespace zarn {
namespace sco {
namespace exitLogic {

// A pack belt of the exit line. Maps keyed by it visit Top, Bottom, Bottom
// left, Bottom right in that order.
enum BeltNameType : int32_t
{
    BELT_TOP = 0,
    BELT_BOTTOM = 1,
    BELT_BOTTOM_LEFT = 2,
    BELT_BOTTOM_RIGHT = 3
};

// A belt's filling as its belt machine reports it. FULL is 0.
enum BeltStatusType : int32_t
{
    FULL = 0,
    EMPTY = 1,
    SEMI = 2
};

enum BeltMode : int32_t
{
    ARTICLE = 0,
    TRANSPORTATION = 1
};

// Single line only: the belts serve separately (arm up) or as one (arm down).
enum BeltCoOperationModeType : int32_t
{
    SINGLE = 1,
    DUAL = 2
};

// Counts the stops of the exit: a run asked for before the latest stop is
// stale and starts no belt.
typedef uint64_t StopGeneration;

// "Top", "Bottom", "Bottom left", "Bottom right"; other values as a number.
std::string beltDisplayName(int belt);
// "FULL", "EMPTY", "SEMI" for every other value.
std::string beltStatusText(int status);
// "ARTICLE" for 0, "TRANSPORTATION" otherwise.
std::string beltModeText(int mode);

} // namespace exitLogic
} // namespace sco
} // namespace zarn
