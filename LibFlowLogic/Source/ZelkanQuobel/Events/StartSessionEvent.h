#pragma once

#include <string>

#include <boost/statechart/event.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/RequestResult.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// Request: open a session for the receipt.
struct StartSessionEvent : boost::statechart::event<StartSessionEvent>
{
    StartSessionEvent(const std::string& receiptId, const RequestResultPtr& result)
        : receiptId(receiptId), result(result)
    {
    }

    std::string receiptId;
    RequestResultPtr result;
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
