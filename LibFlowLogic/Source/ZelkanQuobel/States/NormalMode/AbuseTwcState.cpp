#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/AbuseTwcState.h"

#include "LibFlowLogic/Source/ZelkanQuobel/Machine.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/AbuseStateSupport.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/RouterNormalState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/FlowState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/StateLog.h"

namespace zarn {
namespace sco {
namespace flowLogic {

typedef StateMachineImplementation::Machine Machine;

AbuseTwcState::AbuseTwcState(my_context ctx) : my_base(ctx)
{
    abuseStateSupport::enterAbuse(context<Machine>(), AbuseType::TWC, "AbuseTwcState", "TWC");
}

AbuseTwcState::~AbuseTwcState()
{
    STATE_LOG(TRACE) << "Exit AbuseTwc state";
}

boost::statechart::result AbuseTwcState::react(const ResumeEvent&)
{
    STATE_LOG(TRACE) << "Resume, transition to Outer state";
    abuseStateSupport::resumeArticleHandler(context<Machine>());
    return transit<FlowState>();
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
