#pragma once

#include <boost/statechart/event.hpp>

namespace zarn {
namespace sco {
namespace flowLogic {

// The light curtain stayed blocked.
struct JamEvent : boost::statechart::event<JamEvent>
{
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
