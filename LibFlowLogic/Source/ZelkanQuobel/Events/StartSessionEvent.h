#pragma once

#include <string>

#include <boost/statechart/event.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/RequestResult.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// Request: open a session for the receipt.
struct StartSessionEvent : boost::statechart::event<StartSessionEvent>, RequestEvent
{
    StartSessionEvent(const std::string& receiptId, const RequestResultPtr& result)
        : RequestEvent(result)
        , receiptId(receiptId)
    {
    }

    std::string receiptId;
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
