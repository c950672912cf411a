#pragma once

#include <boost/statechart/event.hpp>

namespace zarn {
namespace sco {
namespace flowLogic {

// The object left the light curtain.
struct LightCurtainLeaveEvent : boost::statechart::event<LightCurtainLeaveEvent>
{
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
