/*
 * Transportation mode's parent state, which logs entry and exit and drops any EnterArticleEvent
 * that reaches its level.
 */
#include "LibExitLogic/Source/StateMachine/States/TransportState.h"

#include "LibExitLogic/Source/StateMachine/States/TransportIdleState.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace exitLogic {

TransportState::TransportState(my_context context) : my_base(context)
{
    SCO_LOG("ExitLogic", TRACE) << "Enter state TransportState" << ", BeltId:" << outermost_context().getBeltName();
}

TransportState::~TransportState()
{
    SCO_LOG("ExitLogic", TRACE) << "Leave state TransportState" << ", BeltId:" << outermost_context().getBeltName();
}

// Discarding consumes the event, so it never goes on to OuterState.
boost::statechart::result TransportState::react(const EnterArticleEvent&)
{
    return discard_event();
}

} // namespace exitLogic
} // namespace sco
} // namespace zarn
