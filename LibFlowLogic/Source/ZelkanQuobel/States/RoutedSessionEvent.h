#pragma once

#include <boost/intrusive_ptr.hpp>
#include <boost/statechart/event_base.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/RequestResult.h"
#include "LibFlowLogic/Source/ZelkanQuobel/SessionStateType.h"
#include "LibFlowLogic/Source/ZelkanQuobel/StateMachineImplementation.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// The request a router posts to re-enter the session state the machine has
// stored (closed, open, pay, load, unload or pay-fail), answering through
// result; null for any other session state.
boost::intrusive_ptr<const boost::statechart::event_base> routedSessionEvent(
    StateMachineImplementation::Machine& machine, SessionStateType state, const RequestResultPtr& result);

} // namespace flowLogic
} // namespace sco
} // namespace zarn
