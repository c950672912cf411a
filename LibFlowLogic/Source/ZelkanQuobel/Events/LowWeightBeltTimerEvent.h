#pragma once

#include <boost/statechart/event.hpp>

namespace zarn {
namespace sco {
namespace flowLogic {

// The low-weight belt timer expired.
struct LowWeightBeltTimerEvent : boost::statechart::event<LowWeightBeltTimerEvent>
{
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
