#pragma once

#include <boost/statechart/event.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/RequestResult.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// Request: from pay-fail back to closed. The state that takes it answers through result.
struct PayFailResumeToClosedEvent : boost::statechart::event<PayFailResumeToClosedEvent>, RequestEvent
{
    explicit PayFailResumeToClosedEvent(const RequestResultPtr& result) : RequestEvent(result) {}

};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
