#include "LibExitLogic/Source/StateMachine/States/ArticleState.h"

#include "LibExitLogic/Source/StateMachine/States/ArticleIdleState.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace exitLogic {

ArticleState::ArticleState(my_context context) : my_base(context)
{
    SCO_LOG("ExitLogic", TRACE) << "Enter state ArticleState" << ", BeltId:" << outermost_context().getBeltName();
}

ArticleState::~ArticleState()
{
    SCO_LOG("ExitLogic", TRACE) << "Leave state ArticleState" << ", BeltId:" << outermost_context().getBeltName();
}

// Only a running article state lets it through: remembered there already.
boost::statechart::result ArticleState::react(const EnterTransportEvent&)
{
    return discard_event();
}

} // namespace exitLogic
} // namespace sco
} // namespace zarn
