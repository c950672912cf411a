/*
 * Enters and leaves the self-checkout mode, and handles the cashier requests that reach it from
 * any inner state of normal mode. Each entry reports mode SCO to the machine. A cashier-enter
 * request clears the purchase (all articles, the non-barcoded flag, and low-weight mode with its
 * belt timer and maximum weight) and moves to cashier mode with a positive answer. A cashier-end
 * request is answered positively and the machine stays where it is.
 */
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalModeState.h"

#include "LibFlowLogic/Source/ZelkanQuobel/States/CashierMode/RouterCashierState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/CashierModeState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/RouterNormalState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/FlowState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/StateLog.h"

namespace zarn {
namespace sco {
namespace flowLogic {

NormalModeState::NormalModeState(my_context ctx) : my_base(ctx)
{
    STATE_LOG(INFO) << "Enter Normal/SCO Mode state";
    // The machine is the outermost context and already exists when this state is built, so every
    // entry into normal mode, including a return from cashier mode, reports the mode again.
    context<StateMachineImplementation::Machine>().reportMode(ModeType::SCO);
}

NormalModeState::~NormalModeState()
{
    STATE_LOG(TRACE) << "Exit Normal Mode state";
}

boost::statechart::result NormalModeState::react(const CashierEnterEvent& event)
{
    StateMachineImplementation::Machine& machine = context<StateMachineImplementation::Machine>();
    STATE_LOG(TRACE) << "CashierEnterEvent, transition to Cashier Mode state";
    STATE_LOG(TRACE) << "Purge all articles....";
    // The customer's articles are purged before the transition, so cashier mode starts without the
    // scanned basket.
    machine.purgeAllArticles();
    if (machine.getNonBarcodedActive())
    {
        STATE_LOG(INFO) << "Deactivating NonBarcoded....";
        machine.setNonBarcodedActive(false);
    }
    if (machine.getLowWeightMode())
    {
        // Low-weight mode is undone as a whole: the flag is cleared, the belt timer is cancelled
        // and the maximum is reset to 0, so none of it carries into cashier mode.
        machine.setLowWeightMode(false);
        STATE_LOG(TRACE) << "Disable LowWeight Mode";
        machine.cancelLowWeightBeltTimer();
        machine.setLowWeightMaxWeight(0);
    }
    event.result->setValue(true);
    return transit<CashierModeState>();
}

boost::statechart::result NormalModeState::react(const CashierEndEvent& event)
{
    STATE_LOG(TRACE) << "CashierEndEvent, already in Normal mode, set result and stay";
    event.result->setValue(true);
    return discard_event();
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
