/*
 * Outer state for cashier mode. It is entered through its initial substate RouterCashierState and
 * reports CASHIER mode on entry. It answers the events its substates do not take: customer session
 * and article requests are refused with false and the state stays, CashierEnterEvent is confirmed
 * true because the mode is already active, and TimerEvent is swallowed. CashierEndEvent is the way
 * back: it sets the article sum, tells the article interface and transits to NormalModeState.
 */
#include "LibFlowLogic/Source/ZelkanQuobel/States/CashierModeState.h"

#include "LibFlowLogic/Source/WeightSecurityLogic/SecurityLevelHandlerBase.h"

#include "LibFlowLogic/Source/ZelkanQuobel/States/CashierMode/RouterCashierState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/RouterNormalState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/FlowState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalModeState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/StateLog.h"

namespace zarn {
namespace sco {
namespace flowLogic {

CashierModeState::CashierModeState(my_context ctx) : my_base(ctx)
{
    STATE_LOG(INFO) << "Enter Cashier Mode state";
    // Boost.Statechart builds outer states first, so the mode is reported before
    // RouterCashierState is constructed.
    context<StateMachineImplementation::Machine>().reportMode(ModeType::CASHIER);
}

CashierModeState::~CashierModeState()
{
    STATE_LOG(TRACE) << "Exit Cashier Mode state";
}

boost::statechart::result CashierModeState::react(const CashierEndEvent& event)
{
    StateMachineImplementation::Machine& machine = context<StateMachineImplementation::Machine>();
    STATE_LOG(TRACE) << "CashierEndEvent, transition to Normal Mode state";
    // The result is set to true before any of the work below or the transition.
    event.result->setValue(true);
    // On this kind of machine the article sum is set to the last stable weight, so the sum matches
    // what is on the scale now.
    if (machine.isZelkan())
    {
        const int weight = machine.lastStableWeight().weight;
        STATE_LOG(TRACE) << "Setting articles sum to " << weight;
        machine.setArticlesSum(weight);
    }
    boost::shared_ptr<SecurityLevelHandlerBase> handler = machine.front().getArticleInterface();
    // A missing article interface is skipped, and the transition still happens.
    if (handler)
    {
        handler->cashierEndEvent();
    }
    // The transit first exits the active cashier substate; if that is SessionCashierState, its
    // exit stops the entry belt.
    return transit<NormalModeState>();
}

boost::statechart::result CashierModeState::react(const StartSessionEvent& event)
{
    STATE_LOG(TRACE) << "StartSessionEvent, not valid at the moment, set result and stay";
    event.result->setValue(false);
    return discard_event();
}

boost::statechart::result CashierModeState::react(const PaySessionEvent& event)
{
    STATE_LOG(TRACE) << "PaySessionEvent, not valid at the moment, set result and stay";
    event.result->setValue(false);
    return discard_event();
}

boost::statechart::result CashierModeState::react(const AbortPaySessionEvent& event)
{
    STATE_LOG(TRACE) << "AbortPaySessionEvent, not valid at the moment, set result and stay";
    event.result->setValue(false);
    return discard_event();
}

boost::statechart::result CashierModeState::react(const EndSessionEvent& event)
{
    STATE_LOG(TRACE) << "EndSessionEvent, not valid at the moment, set result and stay";
    event.result->setValue(false);
    return discard_event();
}

boost::statechart::result CashierModeState::react(const NonBarcodedEvent& event)
{
    STATE_LOG(TRACE) << "NonBarcodedEvent, not valid in Cashier mode, set result and stay";
    event.result->setValue(false);
    return discard_event();
}

boost::statechart::result CashierModeState::react(const CashierEnterEvent& event)
{
    STATE_LOG(TRACE) << "CashierEnterEvent, already in Cashier mode, set result and stay";
    event.result->setValue(true);
    return discard_event();
}

boost::statechart::result CashierModeState::react(const ValidArticleEvent& event)
{
    STATE_LOG(TRACE) << "ValidArticleEvent, not valid at the moment, set result and stay";
    event.result->setValue(false);
    return discard_event();
}

boost::statechart::result CashierModeState::react(const TimerEvent&)
{
    // Timer ticks are consumed here, so none reaches OuterState while cashier mode is active.
    return discard_event();
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
