#pragma once

#include <boost/statechart/event.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/RequestResult.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// Request: payment failed. The state that takes it answers through result.
struct PayFailEnterEvent : boost::statechart::event<PayFailEnterEvent>, RequestEvent
{
    explicit PayFailEnterEvent(const RequestResultPtr& result) : RequestEvent(result) {}

};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
