#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/ErrorOverloadState.h"

#include "LibFlowLogic/Source/ZelkanQuobel/Machine.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/RouterNormalState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/FlowState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/StateLog.h"

namespace zarn {
namespace sco {
namespace flowLogic {

typedef StateMachineImplementation::Machine Machine;

// The error type stays as the last error state left it.
ErrorOverloadState::ErrorOverloadState(my_context ctx) : my_base(ctx)
{
    Machine& machine = context<Machine>();
    STATE_LOG(INFO) << "Enter ErrorOverloadState state";
    STATE_LOG(TRACE) << "Stop entry belt";
    machine.stopEntry();
    STATE_LOG(TRACE) << "Send Error(OVERLOAD) message";
    machine.sendError(ErrorType::OVERLOAD);
    machine.reportSessionState(SessionStateType::ERROR);
}

ErrorOverloadState::~ErrorOverloadState()
{
    STATE_LOG(TRACE) << "Exit ErrorOverloadState state";
}

boost::statechart::result ErrorOverloadState::react(const ResumeEvent&)
{
    STATE_LOG(TRACE) << "Resume, transition to OuterState state";
    return transit<FlowState>();
}

boost::statechart::result ErrorOverloadState::react(const InvalidWeightEvent& event)
{
    if (event.overload)
    {
        STATE_LOG(TRACE) << "Still Overload stay in, Error Overload state";
        return discard_event();
    }
    STATE_LOG(TRACE) << "Overload removed, transition to OuterState state";
    STATE_LOG(TRACE) << "Send AutoResume message";
    context<Machine>().sendAutoResume();
    return transit<FlowState>();
}

boost::statechart::result ErrorOverloadState::react(const ValidArticleEvent& event)
{
    STATE_LOG(ERROR) << "Flow transition (ValidArticleEvent) set result and stay in Flow state";
    event.result->setValue(false);
    return discard_event();
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
