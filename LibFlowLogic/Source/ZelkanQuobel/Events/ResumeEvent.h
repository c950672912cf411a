#pragma once

#include <boost/statechart/event.hpp>

namespace zarn {
namespace sco {
namespace flowLogic {

// Resume after an error or abuse.
struct ResumeEvent : boost::statechart::event<ResumeEvent>
{
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
