#pragma once

#include <boost/statechart/event.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/RequestResult.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// Request: end the session. The state that takes it answers through result.
struct EndSessionEvent : boost::statechart::event<EndSessionEvent>, RequestEvent
{
    explicit EndSessionEvent(const RequestResultPtr& result) : RequestEvent(result) {}

};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
