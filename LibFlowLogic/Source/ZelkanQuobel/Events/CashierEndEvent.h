#pragma once

#include <boost/statechart/event.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/RequestResult.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// Request: leave cashier mode. The state that takes it answers through result.
struct CashierEndEvent : boost::statechart::event<CashierEndEvent>, RequestEvent
{
    explicit CashierEndEvent(const RequestResultPtr& result) : RequestEvent(result) {}

};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
