#pragma once

#include <boost/statechart/event.hpp>

namespace zarn {
namespace sco {
namespace flowLogic {

// Routes cashier mode to its abuse state.
struct AbuseEvent : boost::statechart::event<AbuseEvent>
{
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
