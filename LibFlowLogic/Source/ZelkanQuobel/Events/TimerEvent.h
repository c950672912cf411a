#pragma once


#include <boost/statechart/event.hpp>

namespace zarn {
namespace sco {
namespace flowLogic {

// One tick of the one-second timer; tick counts from 0 at process start.
struct TimerEvent : boost::statechart::event<TimerEvent>
{
    explicit TimerEvent(int tick = 0) : tick(tick) {}

    int tick;
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
