#pragma once

#include <boost/statechart/event.hpp>

namespace zarn {
namespace sco {
namespace flowLogic {

// An object entered the light curtain.
struct LightCurtainEnterEvent : boost::statechart::event<LightCurtainEnterEvent>
{
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
