#pragma once

#include <string>

#include <boost/statechart/event.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/RequestResult.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// Request: the attendant accepted the weight of the article.
struct AttendantWeightAcceptedEvent : boost::statechart::event<AttendantWeightAcceptedEvent>, RequestEvent
{
    AttendantWeightAcceptedEvent(const std::string& barcode, const RequestResultPtr& result)
        : RequestEvent(result)
        , barcode(barcode)
    {
    }

    std::string barcode;
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
