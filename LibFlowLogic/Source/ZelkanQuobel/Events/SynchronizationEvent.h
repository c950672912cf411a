#pragma once

#include <boost/statechart/event.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/RequestResult.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// Answered by the outermost state once every earlier event is processed. The state that takes it answers through result.
struct SynchronizationEvent : boost::statechart::event<SynchronizationEvent>
{
    explicit SynchronizationEvent(const RequestResultPtr& result) : result(result) {}

    RequestResultPtr result;
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
