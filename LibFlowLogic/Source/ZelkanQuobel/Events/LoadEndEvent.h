#pragma once

#include <boost/statechart/event.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/RequestResult.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// Request: end the load session. The state that takes it answers through result.
struct LoadEndEvent : boost::statechart::event<LoadEndEvent>, RequestEvent
{
    explicit LoadEndEvent(const RequestResultPtr& result) : RequestEvent(result) {}

};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
