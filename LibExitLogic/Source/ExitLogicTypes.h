#pragma once

namespace zarn {
namespace sco {
namespace ExitLogicTypes {

// The exit belt (or belts) a session's goods go to. 3 is never produced.
enum BeltType
{
    BOTTOM_LEFT = 0,
    BOTTOM_RIGHT = 1,
    TOP = 2,
    TOP_AND_BOTTOM = 4
};

// A pack belt's filling as the statistics sink receives it.
enum BeltState
{
    EMPTY = 0,
    PARTLY_FILLED = 1,
    FULL = 2
};

} // namespace ExitLogicTypes
} // namespace sco
} // namespace zarn
