#pragma once

#include <boost/statechart/event.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/RequestResult.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// Request: enter pay. The state that takes it answers through result.
struct PaySessionEvent : boost::statechart::event<PaySessionEvent>, RequestEvent
{
    explicit PaySessionEvent(const RequestResultPtr& result) : RequestEvent(result) {}

};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
