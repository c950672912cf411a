#pragma once

#include <boost/statechart/event.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/RequestResult.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// Request: enter cashier mode. The state that takes it answers through result.
struct CashierEnterEvent : boost::statechart::event<CashierEnterEvent>, RequestEvent
{
    explicit CashierEnterEvent(const RequestResultPtr& result) : RequestEvent(result) {}

};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
