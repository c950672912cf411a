#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/AbuseTwcState.h"

#include "LibFlowLogic/Source/ZelkanQuobel/Machine.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/HandlerCalls.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/RouterNormalState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/FlowState.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace flowLogic {

#define STATE_LOG(level) SCO_LOG("StateMachineImplementation", level)

typedef StateMachineImplementation::Machine Machine;

AbuseTwcState::AbuseTwcState(my_context ctx) : my_base(ctx)
{
    Machine& machine = context<Machine>();
    STATE_LOG(INFO) << "Enter AbuseTwcState state";
    STATE_LOG(TRACE) << "Send Abuse(TWC) message ";
    machine.sendAbuse(AbuseType::TWC);
    machine.reportSessionState(SessionStateType::ABUSE);
}

AbuseTwcState::~AbuseTwcState()
{
    STATE_LOG(TRACE) << "Exit AbuseTwc state";
}

boost::statechart::result AbuseTwcState::react(const ResumeEvent&)
{
    Machine& machine = context<Machine>();
    STATE_LOG(TRACE) << "Resume, transition to Outer state";
    machine.setArticlesSum(machine.lastStableWeight().weight);
    boost::shared_ptr<SecurityLevelHandlerBase> handler = machine.front().getArticleInterface();
    if (handler)
    {
        handlerResumeEvent(*handler);
    }
    return transit<FlowState>();
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
