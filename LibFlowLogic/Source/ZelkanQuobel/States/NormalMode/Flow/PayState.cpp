/*
 * Pay state: reports PAY on entry and runs a total weight check when the check is switched on for
 * all handlers or the handler is at security level 5. A failed check is turned into
 * AbuseTotalWeightCheckEvent. The state leaves to Session on abort, to Idle on end of session
 * after ending the purchase, or to PayFail. Every exit resets the count of accepted articles.
 */
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/PayState.h"

#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/IdleState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/PayFailState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/Session/ReadyState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/SessionState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/Machine.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/StateLog.h"

namespace zarn {
namespace sco {
namespace flowLogic {

typedef StateMachineImplementation::Machine Machine;

PayState::PayState(my_context ctx) : my_base(ctx)
{
    Machine& machine = context<Machine>();
    STATE_LOG(TRACE) << "Enter Pay state";
    machine.reportSessionState(SessionStateType::PAY);
    // With no article handler, no total weight check is made.
    boost::shared_ptr<SecurityLevelHandlerBase> handler = machine.front().getArticleInterface();
    if (handler && (SecurityLevelHandlerBase::m_totalWeightCheck || handler->getSecurityLevel() == 5))
    {
        if (!handler->performTotalWeightCheck())
        {
            STATE_LOG(TRACE) << "Total weight check failed when entering Pay state, post AbuseTotalWeightCheckEvent";
            // The failure is not acted on inside the constructor; it is handed to the machine's
            // repost as an event.
            context<Machine>().repost(*this, AbuseTotalWeightCheckEvent());
        }
    }
}

// Runs on every exit, including the abort back to SessionState, so an aborted payment also loses
// the accepted-article count.
PayState::~PayState()
{
    STATE_LOG(TRACE) << "Exit Pay state, Reset nbrOfAcceptedArticles";
    context<Machine>().resetNbrOfAcceptedArticles();
}

boost::statechart::result PayState::react(const NonBarcodedEvent& event)
{
    STATE_LOG(ERROR) << "NonBarcodedEvent, not valid in Pay state, set result and stay";
    event.result->setValue(false);
    return discard_event();
}

boost::statechart::result PayState::react(const AbortPaySessionEvent& event)
{
    STATE_LOG(TRACE) << "Abort Pay Session, transition to Session state";
    event.result->setValue(true);
    return transit<SessionState>();
}

boost::statechart::result PayState::react(const EndSessionEvent& event)
{
    STATE_LOG(TRACE) << "End session, transition to Idle state";
    // endPurchase runs before the transit; Idle then reports CLOSED on entry.
    context<Machine>().endPurchase();
    event.result->setValue(true);
    return transit<IdleState>();
}

boost::statechart::result PayState::react(const PayFailEnterEvent& event)
{
    STATE_LOG(TRACE) << "PayFailEnterEvent received, Transition to PayFail state";
    event.result->setValue(true);
    return transit<PayFailState>();
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
