#pragma once

#include <boost/statechart/event.hpp>

namespace zarn {
namespace sco {
namespace flowLogic {

// The scale weight is unstable.
struct UnstableWeightEvent : boost::statechart::event<UnstableWeightEvent>
{
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
