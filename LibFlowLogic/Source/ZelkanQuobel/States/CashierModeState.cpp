#include "LibFlowLogic/Source/ZelkanQuobel/States/CashierModeState.h"

#include "LibFlowLogic/Source/ZelkanQuobel/States/CashierMode/RouterCashierState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/RouterNormalState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/FlowState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalModeState.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace flowLogic {

#define STATE_LOG(level) SCO_LOG("StateMachineImplementation", level)

CashierModeState::CashierModeState(my_context ctx) : my_base(ctx)
{
    STATE_LOG(INFO) << "Enter Cashier Mode state";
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
    event.result->setValue(true);
    if (machine.isZelkan())
    {
        const int weight = machine.lastStableWeight().weight;
        STATE_LOG(TRACE) << "Setting articles sum to " << weight;
        machine.setArticlesSum(weight);
    }
    return transit<NormalModeState>();
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
