/*
 * Turns belt, status and mode values into log text; each takes a plain int, so out-of-range values
 * still print.
 */
#include "LibExitLogic/Source/StateMachine/BeltTypes.h"

namespace zarn {
namespace sco {
namespace exitLogic {

std::string beltDisplayName(int belt)
{
    switch (belt)
    {
    case BELT_TOP:
        return "Top";
    case BELT_BOTTOM:
        return "Bottom";
    case BELT_BOTTOM_LEFT:
        return "Bottom left";
    case BELT_BOTTOM_RIGHT:
        return "Bottom right";
    default:
        // An unknown value, for example 7, prints as "7".
        return std::to_string(belt);
    }
}

std::string beltStatusText(int status)
{
    switch (status)
    {
    case FULL:
        return "FULL";
    case EMPTY:
        return "EMPTY";
    default:
        // Every value other than FULL and EMPTY, out-of-range ones included, prints as SEMI.
        return "SEMI";
    }
}

std::string beltModeText(int mode)
{
    // Only 0 gives ARTICLE; 1 and every other value give TRANSPORTATION.
    return mode == ARTICLE ? "ARTICLE" : "TRANSPORTATION";
}

} // namespace exitLogic
} // namespace sco
} // namespace zarn
