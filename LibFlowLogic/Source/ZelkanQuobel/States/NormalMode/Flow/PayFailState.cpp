/*
 * Payment-failure state: reports PAYFAIL on entry and lets the POS pick the next step. It moves to
 * Load, Unload or Pay without side effects, or closes to Idle after ending the purchase. Each of
 * the four requests is answered true.
 */
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/PayFailState.h"

#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/IdleState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/LoadState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/PayFailState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/PayState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/UnloadState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/Machine.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/StateLog.h"

namespace zarn {
namespace sco {
namespace flowLogic {

PayFailState::PayFailState(my_context ctx) : my_base(ctx)
{
    STATE_LOG(TRACE) << "Enter Pay fail state";
    context<StateMachineImplementation::Machine>().reportSessionState(SessionStateType::PAYFAIL);
}

PayFailState::~PayFailState()
{
    STATE_LOG(TRACE) << "Exit Pay fail state";
}

boost::statechart::result PayFailState::react(const LoadEnterEvent& event)
{
    STATE_LOG(TRACE) << "PayFailResumeEvent received, Transition to Load state";
    event.result->setValue(true);
    return transit<LoadState>();
}

boost::statechart::result PayFailState::react(const UnloadEnterEvent& event)
{
    STATE_LOG(TRACE) << "PayFailResumeEvent received, Transition to Unload state";
    event.result->setValue(true);
    return transit<UnloadState>();
}

// Going back to Pay reruns PayState's constructor, including its total weight check.
boost::statechart::result PayFailState::react(const PaySessionEvent& event)
{
    STATE_LOG(TRACE) << "PayFailResumeEvent received, Transition to Pay state";
    event.result->setValue(true);
    return transit<PayState>();
}

// Only this exit ends the purchase; the other three keep it open.
boost::statechart::result PayFailState::react(const PayFailResumeToClosedEvent& event)
{
    STATE_LOG(TRACE) << "PayFailResumeToClosedEvent received, Transition to Idle state";
    context<StateMachineImplementation::Machine>().endPurchase();
    event.result->setValue(true);
    return transit<IdleState>();
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
