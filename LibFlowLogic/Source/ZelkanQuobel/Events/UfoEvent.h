#pragma once

#include <boost/statechart/event.hpp>

namespace zarn {
namespace sco {
namespace flowLogic {

// An unidentified object at the light curtain.
struct UfoEvent : boost::statechart::event<UfoEvent>
{
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
