#pragma once

#include <boost/statechart/event.hpp>

namespace zarn {
namespace sco {
namespace flowLogic {

// The low-weight handle timer expired.
struct LowWeightHandleTimerEvent : boost::statechart::event<LowWeightHandleTimerEvent>
{
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
