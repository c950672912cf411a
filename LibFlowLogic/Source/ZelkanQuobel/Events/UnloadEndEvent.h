#pragma once

#include <boost/statechart/event.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/RequestResult.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// Request: end the unload session. The state that takes it answers through result.
struct UnloadEndEvent : boost::statechart::event<UnloadEndEvent>, RequestEvent
{
    explicit UnloadEndEvent(const RequestResultPtr& result) : RequestEvent(result) {}

};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
