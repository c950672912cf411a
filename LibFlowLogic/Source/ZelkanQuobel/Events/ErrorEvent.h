#pragma once

#include <boost/statechart/event.hpp>

namespace zarn {
namespace sco {
namespace flowLogic {

// Routes cashier mode to its error state.
struct ErrorEvent : boost::statechart::event<ErrorEvent>
{
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
