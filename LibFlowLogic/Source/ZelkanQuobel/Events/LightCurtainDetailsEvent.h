#pragma once


#include <boost/statechart/event.hpp>

namespace zarn {
namespace sco {
namespace flowLogic {

// The minimum position and minimum area the light curtain measured.
struct LightCurtainDetailsEvent : boost::statechart::event<LightCurtainDetailsEvent>
{
    LightCurtainDetailsEvent(int minPos = 0, int minArea = 0) : minPos(minPos), minArea(minArea) {}

    int minPos;
    int minArea;
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
