/*
 * Implements the idle state of cashier mode, with the session closed. On entry it reports CLOSED.
 * On the Zelkan model it first either keeps occupied on for goods from a paid session or clears
 * occupied and the articles sum when the scale is empty. Start-session, load and unload requests
 * move to their cashier states. A security-level change is applied in place through the front's
 * setWeightSecurityLevel.
 */
#include "LibFlowLogic/Source/ZelkanQuobel/States/CashierMode/IdleCashierState.h"

#include "LibFlowLogic/Source/ZelkanQuobel/States/CashierMode/LoadCashierState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/CashierMode/SessionCashierState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/CashierMode/UnloadCashierState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/StateLog.h"

namespace zarn {
namespace sco {
namespace flowLogic {

namespace {
// Zelkan model: an empty scale ends the occupied signal and the articles sum.
void clearWhenEmpty(StateMachineImplementation::Machine& machine)
{
    // Zero and negative last stable weights both count as empty, so -5 clears too.
    if (machine.lastStableWeight().weight <= 0)
    {
        machine.sendOccupied(false);
        STATE_LOG(TRACE) << "Clear Occupied";
        STATE_LOG(TRACE) << "Clear articles sum";
        machine.setArticlesSum(0);
    }
}
} // namespace

IdleCashierState::IdleCashierState(my_context ctx) : my_base(ctx)
{
    StateMachineImplementation::Machine& machine = context<StateMachineImplementation::Machine>();
    STATE_LOG(TRACE) << "Enter Idle Cashier state";
    // On other models, entry only reports CLOSED.
    if (machine.isZelkan())
    {
        // A paid session ended with its goods still on the scale.
        if (machine.getSessionState(true) == SessionStateType::PAY && machine.lastStableWeight().weight > 0)
        {
            // A stored PAY state with weight 350 keeps occupied on. PAY with 0, or any other
            // state, goes to clearWhenEmpty.
            machine.sendOccupied(true);
        }
        else
        {
            clearWhenEmpty(machine);
        }
    }
    // CLOSED is reported after the occupied handling, whatever the model.
    machine.reportSessionState(SessionStateType::CLOSED);
}

IdleCashierState::~IdleCashierState()
{
    STATE_LOG(TRACE) << "Exit Idle Cashier state";
}

boost::statechart::result IdleCashierState::react(const SetWeightSecurityLevelEvent& event)
{
    StateMachineImplementation::Machine& machine = context<StateMachineImplementation::Machine>();
    // The setting is applied inside the reaction, and its bool becomes the request's answer; the
    // state stays.
    event.result->setValue(machine.front().setWeightSecurityLevel(event.parameters, event.persist));
    return discard_event();
}

boost::statechart::result IdleCashierState::react(const StableWeightEvent&)
{
    StateMachineImplementation::Machine& machine = context<StateMachineImplementation::Machine>();
    if (machine.isZelkan())
    {
        // Each stable weight rechecks for an empty scale, so removing the goods later clears
        // occupied and the sum.
        clearWhenEmpty(machine);
    }
    STATE_LOG(TRACE) << "Guarded transition (stable weight change ), stay in Idle Cashier state";
    return discard_event();
}

boost::statechart::result IdleCashierState::react(const StartSessionEvent& event)
{
    StateMachineImplementation::Machine& machine = context<StateMachineImplementation::Machine>();
    if (!machine.isOkToStartSession(event.receiptId))
    {
        STATE_LOG(TRACE) << "Start session received, but isOkToStartSession returned false";
        // The check filed the record that explains the refusal.
        event.result->markRecorded();
        event.result->setValue(false);
        return discard_event();
    }
    STATE_LOG(TRACE) << "Start session, go to Session Cashier state";
    STATE_LOG(TRACE) << "Clear articles sum";
    // The sum is zeroed, the answer set to true and out-of-use lifted before entering
    // SessionCashierState.
    machine.setArticlesSum(0);
    event.result->setValue(true);
    machine.setOutOfUse(false);
    return transit<SessionCashierState>();
}

boost::statechart::result IdleCashierState::react(const LoadEnterEvent& event)
{
    STATE_LOG(TRACE) << "LoadEnterEvent received, Transition to Load Cashier state";
    // Load and unload requests are always accepted here.
    event.result->setValue(true);
    return transit<LoadCashierState>();
}

boost::statechart::result IdleCashierState::react(const UnloadEnterEvent& event)
{
    STATE_LOG(TRACE) << "UnloadEnterEvent received, Transition to Unload Cashier state";
    event.result->setValue(true);
    return transit<UnloadCashierState>();
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
