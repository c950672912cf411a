#pragma once

#include <boost/statechart/event.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/RequestResult.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// Request: back from pay to the open session. The state that takes it answers through result.
struct AbortPaySessionEvent : boost::statechart::event<AbortPaySessionEvent>, RequestEvent
{
    explicit AbortPaySessionEvent(const RequestResultPtr& result) : RequestEvent(result) {}

};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
