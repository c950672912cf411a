#pragma once

#include <boost/statechart/event.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/RequestResult.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// Answered by the outermost state once every earlier event is processed. The state that takes it answers through result.
struct SynchronizationEvent : boost::statechart::event<SynchronizationEvent>, RequestEvent
{
    explicit SynchronizationEvent(const RequestResultPtr& result) : RequestEvent(result) {}

};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
