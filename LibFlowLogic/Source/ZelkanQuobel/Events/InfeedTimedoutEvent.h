#pragma once

#include <boost/statechart/event.hpp>

namespace zarn {
namespace sco {
namespace flowLogic {

// The tunnel handler's wait for the scanned article timed out.
struct InfeedTimedoutEvent : boost::statechart::event<InfeedTimedoutEvent>
{
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
