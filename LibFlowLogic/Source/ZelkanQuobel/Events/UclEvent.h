#pragma once

#include <boost/statechart/event.hpp>

namespace zarn {
namespace sco {
namespace flowLogic {

// An article passed unscanned, or too many articles passed.
struct UclEvent : boost::statechart::event<UclEvent>
{
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
