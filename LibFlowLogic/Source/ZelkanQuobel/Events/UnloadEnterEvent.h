#pragma once

#include <boost/statechart/event.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/RequestResult.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// Request: enter an unload session. The state that takes it answers through result.
struct UnloadEnterEvent : boost::statechart::event<UnloadEnterEvent>, RequestEvent
{
    explicit UnloadEnterEvent(const RequestResultPtr& result) : RequestEvent(result) {}

};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
