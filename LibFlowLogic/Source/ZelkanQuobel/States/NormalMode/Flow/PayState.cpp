#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/PayState.h"

#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/IdleState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/PayFailState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/Session/ReadyState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/SessionState.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace flowLogic {

#define STATE_LOG(level) SCO_LOG("StateMachineImplementation", level)

typedef StateMachineImplementation::Machine Machine;

PayState::PayState(my_context ctx) : my_base(ctx)
{
    Machine& machine = context<Machine>();
    STATE_LOG(TRACE) << "Enter Pay state";
    machine.reportSessionState(SessionStateType::PAY);
    boost::shared_ptr<SecurityLevelHandlerBase> handler = machine.front().getArticleInterface();
    if (handler && (SecurityLevelHandlerBase::m_totalWeightCheck || handler->getSecurityLevel() == 5))
    {
        if (!handler->performTotalWeightCheck())
        {
            STATE_LOG(TRACE) << "Total weight check failed when entering Pay state, post AbuseTotalWeightCheckEvent";
            post_event(AbuseTotalWeightCheckEvent());
        }
    }
}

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
    Machine& machine = context<Machine>();
    StateMachineImplementation& front = machine.front();
    STATE_LOG(TRACE) << "End session, transition to Idle state";
    if (machine.getLowWeightMode())
    {
        machine.setLowWeightMode(false);
        STATE_LOG(TRACE) << "Disable LowWeight Mode";
        machine.setLowWeightMaxWeight(0);
    }
    // No countdown of the sale may outlive it and raise an error afterwards.
    machine.setLowWeightTimeoutInPay(0);
    machine.cancelLowWeightBeltTimer();
    if (!machine.isZelkan())
    {
        STATE_LOG(TRACE) << "Clear articles sum";
        machine.setArticlesSum(0);
    }
    machine.resetAgeLogic();
    machine.setErrorIncBagIsUsed(false);
    boost::shared_ptr<SecurityLevelHandlerBase> handler = front.getArticleInterface();
    if (handler)
    {
        handler->reset();
        front.resetSecurityLevel(handler->getRandomSecurityLevel());
    }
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
