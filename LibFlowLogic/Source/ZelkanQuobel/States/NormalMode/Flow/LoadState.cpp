/*
 * Load state: reports LOAD on entry and waits for one of two events. The end of loading ends the
 * purchase and returns to Idle; a payment failure moves to PayFailState.
 */
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/LoadState.h"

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

LoadState::LoadState(my_context ctx) : my_base(ctx)
{
    STATE_LOG(TRACE) << "Enter Load state";
    context<StateMachineImplementation::Machine>().reportSessionState(SessionStateType::LOAD);
}

LoadState::~LoadState()
{
    STATE_LOG(TRACE) << "Exit Load state";
}

boost::statechart::result LoadState::react(const LoadEndEvent& event)
{
    STATE_LOG(TRACE) << "LoadEndEvent received, Transition to Idle state";
    // endPurchase runs before the transit, so it completes while Load is still active; the Idle
    // constructor then reports CLOSED.
    context<StateMachineImplementation::Machine>().endPurchase();
    event.result->setValue(true);
    return transit<IdleState>();
}

// Unlike LoadEndEvent, this keeps the purchase open for PayFailState.
boost::statechart::result LoadState::react(const PayFailEnterEvent& event)
{
    STATE_LOG(TRACE) << "PayFailEnterEvent received, Transition to PayFail state";
    event.result->setValue(true);
    return transit<PayFailState>();
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
