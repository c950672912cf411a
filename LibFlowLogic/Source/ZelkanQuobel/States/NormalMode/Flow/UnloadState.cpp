/*
 * Implements the unload session state. Entering it reports UNLOAD. UnloadEndEvent ends the
 * purchase and returns to IdleState, and PayFailEnterEvent moves to PayFailState. Both answer
 * true.
 */
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/UnloadState.h"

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

UnloadState::UnloadState(my_context ctx) : my_base(ctx)
{
    STATE_LOG(TRACE) << "Enter Unload state";
    context<StateMachineImplementation::Machine>().reportSessionState(SessionStateType::UNLOAD);
}

UnloadState::~UnloadState()
{
    STATE_LOG(TRACE) << "Exit Unload state";
}

boost::statechart::result UnloadState::react(const UnloadEndEvent& event)
{
    STATE_LOG(TRACE) << "UnloadEndEvent received, Transition to Closed state";
    // The purchase ends before the transition, so it runs before this state's destructor and
    // before IdleState's constructor.
    context<StateMachineImplementation::Machine>().endPurchase();
    event.result->setValue(true);
    return transit<IdleState>();
}

boost::statechart::result UnloadState::react(const PayFailEnterEvent& event)
{
    STATE_LOG(TRACE) << "PayFailEnterEvent received, Transition to PayFail state";
    event.result->setValue(true);
    return transit<PayFailState>();
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
