#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/AbuseUfoState.h"

#include "LibFlowLogic/Source/ZelkanQuobel/Machine.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/AbuseStateSupport.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/RouterNormalState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/FlowState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/StateLog.h"

namespace zarn {
namespace sco {
namespace flowLogic {

typedef StateMachineImplementation::Machine Machine;

AbuseUfoState::AbuseUfoState(my_context ctx) : my_base(ctx)
{
    abuseStateSupport::enterAbuse(context<Machine>(), AbuseType::UFO, "AbuseUfo", "UFO");
}

AbuseUfoState::~AbuseUfoState()
{
    // The purge reports to the observers; nothing may leave a destructor.
    try
    {
        abuseStateSupport::purgeArticles(context<Machine>());
        STATE_LOG(TRACE) << "Exit AbuseUfo state";
    }
    catch (...)
    {
        STATE_LOG(ERROR) << "Unexpected exception caught in AbuseUfoState destructor";
    }
}

boost::statechart::result AbuseUfoState::react(const ResumeEvent&)
{
    Machine& machine = context<Machine>();
    STATE_LOG(TRACE) << "Resume, transition to Outer state";
    machine.setDelayedHandledArticle(false, 0);
    return transit<FlowState>();
}

boost::statechart::result AbuseUfoState::react(const StartSessionEvent& event)
{
    abuseStateSupport::refuseRequest(event, "StartSessionEvent");
    return discard_event();
}

boost::statechart::result AbuseUfoState::react(const PaySessionEvent& event)
{
    abuseStateSupport::refuseRequest(event, "PaySessionEvent");
    return discard_event();
}

boost::statechart::result AbuseUfoState::react(const AbortPaySessionEvent& event)
{
    STATE_LOG(TRACE) << "Abuse transition (Abort Pay Session) set result and stay";
    event.result->setValue(false);
    return discard_event();
}

boost::statechart::result AbuseUfoState::react(const EndSessionEvent& event)
{
    abuseStateSupport::refuseRequest(event, "EndSessionEvent");
    return discard_event();
}

boost::statechart::result AbuseUfoState::react(const ValidArticleEvent& event)
{
    abuseStateSupport::refuseRequest(event, "ValidArticleEvent");
    return discard_event();
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
