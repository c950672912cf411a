#pragma once

#include <boost/statechart/event.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/RequestResult.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// Request: non-barcoded article mode. The state that takes it answers through result.
struct NonBarcodedEvent : boost::statechart::event<NonBarcodedEvent>, RequestEvent
{
    explicit NonBarcodedEvent(const RequestResultPtr& result) : RequestEvent(result) {}

};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
