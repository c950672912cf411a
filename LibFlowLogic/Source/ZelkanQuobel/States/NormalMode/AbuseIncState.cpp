#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/AbuseIncState.h"

#include "LibFlowLogic/Source/ZelkanQuobel/Machine.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/AbuseStateSupport.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/RouterNormalState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/FlowState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/StateLog.h"

namespace zarn {
namespace sco {
namespace flowLogic {

typedef StateMachineImplementation::Machine Machine;

AbuseIncState::AbuseIncState(my_context ctx) : my_base(ctx)
{
    abuseStateSupport::enterAbuse(context<Machine>(), AbuseType::INC, "AbuseInc", "INC");
}

AbuseIncState::~AbuseIncState()
{
    STATE_LOG(TRACE) << "Exit AbuseInc state";
}

boost::statechart::result AbuseIncState::react(const ResumeEvent&)
{
    STATE_LOG(TRACE) << "Resume, transition to Outer state";
    abuseStateSupport::resumeArticleHandler(context<Machine>());
    return transit<FlowState>();
}

boost::statechart::result AbuseIncState::react(const StartSessionEvent& event)
{
    abuseStateSupport::refuseRequest(event, "StartSessionEvent");
    return discard_event();
}

boost::statechart::result AbuseIncState::react(const PaySessionEvent& event)
{
    abuseStateSupport::refuseRequest(event, "PaySessionEvent");
    return discard_event();
}

boost::statechart::result AbuseIncState::react(const AbortPaySessionEvent& event)
{
    STATE_LOG(TRACE) << "Abuse transition (Abort Pay Session), set result and stay";
    event.result->setValue(false);
    return discard_event();
}

boost::statechart::result AbuseIncState::react(const EndSessionEvent& event)
{
    abuseStateSupport::refuseRequest(event, "EndSessionEvent");
    return discard_event();
}

boost::statechart::result AbuseIncState::react(const ValidArticleEvent& event)
{
    abuseStateSupport::refuseRequest(event, "ValidArticleEvent");
    return discard_event();
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
