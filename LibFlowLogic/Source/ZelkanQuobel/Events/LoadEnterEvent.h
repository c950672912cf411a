#pragma once

#include <boost/statechart/event.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/RequestResult.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// Request: enter a load session. The state that takes it answers through result.
struct LoadEnterEvent : boost::statechart::event<LoadEnterEvent>, RequestEvent
{
    explicit LoadEnterEvent(const RequestResultPtr& result) : RequestEvent(result) {}

};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
