/*
 * Idle state of the normal flow. On entry it reports the session CLOSED. While idle, it turns each
 * stable weight either into a quiet update of the articles sum or into a jump to ErrorIncState,
 * using a Zelkan or a non-Zelkan rule chosen by machine.isZelkan(). It admits StartSessionEvent
 * only when the scale weight allows it, and it moves straight to LoadState or UnloadState on
 * request. The shared data lives on the Machine: the articles sum, the bag-used flag, the startup
 * flag cleared on exit, and the last stable and raw weights.
 */
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/IdleState.h"

#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/ErrorIncState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/LoadState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/Session/ReadyState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/SessionState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/UnloadState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/StateLog.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/StateRecords.h"

namespace zarn {
namespace sco {
namespace flowLogic {

typedef StateMachineImplementation::Machine Machine;

// On a Zelkan machine whose stored session state is PAY with weight still on the scale, the
// constructor sends occupied, reports CLOSED and returns early. For that entry, neither the
// negative-weight tare nor the startup out-of-use step runs.
IdleState::IdleState(my_context ctx) : my_base(ctx)
{
    Machine& machine = context<Machine>();
    STATE_LOG(TRACE) << "Enter Idle state";
    if (machine.isZelkan())
    {
        // The previous customer's goods keep the station occupied until the scale is empty.
        if (machine.getSessionState(true) == SessionStateType::PAY && machine.lastStableWeight().weight > 0)
        {
            machine.sendOccupied(true);
            machine.reportSessionState(SessionStateType::CLOSED);
            return;
        }
        // Reached on Zelkan only when the early return did not happen. Whether a negative reading
        // is tared depends on the Zelkan-specific configuration flag.
        tareIfNegative(machine.getZKTareOnNegativeWeightInClosed());
    }
    // Both flags must be set. The station is then marked out of use, and StartSessionEvent clears
    // that mark again.
    if (machine.getStartup() && machine.getHalvekActive())
    {
        machine.setOutOfUse(true);
    }
    machine.reportSessionState(SessionStateType::CLOSED);
}

// Runs on every exit from Idle, whichever reaction causes it, so the startup flag read by the
// constructor is cleared once the first Idle stay ends.
IdleState::~IdleState()
{
    STATE_LOG(TRACE) << "Exit Idle state";
    context<Machine>().clearStartup();
}

// Requests a tare only when the last stable weight is strictly negative and the caller's flag is
// set. Example: weight -12 with configured true tares; weight 0, or -12 with false, does nothing.
void IdleState::tareIfNegative(bool configured)
{
    Machine& machine = context<Machine>();
    const int weight = machine.lastStableWeight().weight;
    if (weight < 0 && configured)
    {
        STATE_LOG(TRACE) << "Requesting scale tare, as weight is below empty threshold (" << weight << ")";
        machine.requestScaleTare();
    }
}

boost::statechart::result IdleState::react(const SetWeightSecurityLevelEvent& event)
{
    // The front implementation's outcome is returned through the event's result, and the event is
    // discarded so no outer state sees it.
    event.result->setValue(context<Machine>().front().setWeightSecurityLevel(event.parameters, event.persist));
    return discard_event();
}

// Shared exit to ErrorIncState: it logs the given text, files a weight record with code 103 and
// the weight difference, then transits. The transit runs the Idle destructor before ErrorIncState
// is built.
boost::statechart::result IdleState::toErrorInc(const char* text, int diff)
{
    STATE_LOG(TRACE) << text;
    fileWeightRecord(103, diff);
    return transit<ErrorIncState>();
}

boost::statechart::result IdleState::react(const StableWeightEvent& event)
{
    return context<Machine>().isZelkan() ? zelkanStableWeight(event) : quobelStableWeight(event);
}

// Zelkan rule. A drop or unchanged weight (diff <= 0) never errors. A rise goes to Error INC
// unless the bag allowance or the occupied setting absorbs it.
boost::statechart::result IdleState::zelkanStableWeight(const StableWeightEvent& event)
{
    Machine& machine = context<Machine>();
    const int w = event.weight;
    const int diff = event.diff;
    // This reads the machine's stored last stable weight, not event.weight. When that weight is
    // empty or negative, the station is reported not occupied and a negative reading may be tared.
    if (machine.lastStableWeight().weight <= 0)
    {
        machine.sendOccupied(false);
        tareIfNegative(machine.getZKTareOnNegativeWeightInClosed());
    }
    if (diff <= 0)
    {
        // Example: a drop to 0 clears the sum and makes the bag allowance usable again; a drop to
        // 450 sets the sum to 450.
        if (w <= 0)
        {
            STATE_LOG(TRACE) << "Clear articles sum";
            machine.setArticlesSum(0);
            machine.setErrorIncBagIsUsed(false);
        }
        else
        {
            machine.setArticlesSum(w);
        }
        STATE_LOG(TRACE) << "Guarded transition (weight decrease), stay in Idle state";
        return discard_event();
    }
    const int bagThreshold = machine.getErrorIncBagThresholdWeight();
    // True when the station is occupied and error INC is not configured for the occupied case;
    // rises that would otherwise error are then discarded.
    const bool occupiedIgnored = machine.getZelkanOccupied() && !machine.getZKErrorINCInOccupied();
    // Bag allowance: with a nonzero threshold and no bag yet, the first rise below the threshold
    // is taken as the bag. Example with threshold 300: a rise to 120 marks the bag used, sets the
    // sum to 120 and stays; a rise to 350 goes to Error INC.
    if (bagThreshold != 0 && !machine.getErrorIncBagIsUsed())
    {
        if (w >= bagThreshold)
        {
            if (occupiedIgnored)
            {
                return discard_event();
            }
            return toErrorInc("Guarded transition (weight increase bag) to Error INC state", diff);
        }
        // While occupied, a small rise does not use up the bag allowance, even when error INC
        // applies to the occupied case.
        if (machine.getZelkanOccupied())
        {
            return discard_event();
        }
        machine.setErrorIncBagIsUsed(true);
        machine.setArticlesSum(w);
        STATE_LOG(TRACE) << "Guarded transition (weight increase bag), stay in Idle state";
        return discard_event();
    }
    // Here the total weight w, not diff, is compared with the stable weight range, so a rise to a
    // total below that range is ignored.
    if (w < machine.getStableWeightRange() || occupiedIgnored)
    {
        return discard_event();
    }
    return toErrorInc("Guarded transition (weight increase) to Error INC state", diff);
}

// Non-Zelkan rule: any rise to a positive weight goes to Error INC, with no bag or occupied
// exception. Otherwise a negative reading may be tared using the non-Zelkan flag. Example: diff 50
// to weight 50 errors; diff 50 to weight -10 stays.
boost::statechart::result IdleState::quobelStableWeight(const StableWeightEvent& event)
{
    Machine& machine = context<Machine>();
    if (event.weight <= 0 || event.diff <= 0)
    {
        tareIfNegative(machine.getQBTareOnNegativeWeightInClosed());
        STATE_LOG(TRACE) << "Guarded transition (weight decrease), stay in Idle state";
        return discard_event();
    }
    return toErrorInc("Guarded transition (weight increase) to Error INC state", event.diff);
}

boost::statechart::result IdleState::react(const NonBarcodedEvent& event)
{
    // Refused in Idle: the caller gets false and the event is consumed.
    STATE_LOG(ERROR) << "NonBarcodedEvent, not valid in Idle state, set result and stay";
    event.result->setValue(false);
    return discard_event();
}

boost::statechart::result IdleState::react(const StartSessionEvent& event)
{
    Machine& machine = context<Machine>();
    // Out-of-use and age are cleared before the checks, so they stay cleared even when the start
    // is refused.
    machine.setOutOfUse(false);
    machine.setAge(false);
    const int w = machine.lastStableWeight().weight;
    const int bagThreshold = machine.getErrorIncBagThresholdWeight();
    bool weightOk = false;
    // With a bag in use, any weight up to the threshold counts as empty (threshold 300, weight 120
    // passes). Otherwise the stable weight must be at most 0, or the raw weight must lie within
    // the stable weight range.
    if (bagThreshold != 0 && machine.getErrorIncBagIsUsed() && w <= bagThreshold)
    {
        weightOk = true;
    }
    else
    {
        weightOk = w <= 0 || machine.lastRawWeight() <= machine.getStableWeightRange();
    }
    if (!weightOk)
    {
        STATE_LOG(TRACE) << "Start session, guarded transition (weight > 0), stay in Idle state";
        event.result->setValue(false);
        return discard_event();
    }
    if (!machine.isOkToStartSession(event.receiptId))
    {
        STATE_LOG(TRACE) << "Start session, isOkToStartSession returned false";
        // The check filed its own record (202 or 205).
        event.result->markRecorded();
        event.result->setValue(false);
        return discard_event();
    }
    STATE_LOG(TRACE) << "Start session, guarded transition (weight <= 0) to Session state";
    // With no bag allowance configured the sum restarts at 0. With one, a sum already set for the
    // bag is kept.
    if (bagThreshold == 0)
    {
        STATE_LOG(TRACE) << "Clear articles sum";
        machine.setArticlesSum(0);
    }
    machine.setOutOfUse(false);
    machine.setAge(false);
    event.result->setValue(true);
    return transit<SessionState>();
}

boost::statechart::result IdleState::react(const LoadEnterEvent& event)
{
    // Idle accepts load and unload requests without any weight check.
    STATE_LOG(TRACE) << "LoadEnterEvent received, Transition to Load state";
    event.result->setValue(true);
    return transit<LoadState>();
}

boost::statechart::result IdleState::react(const UnloadEnterEvent& event)
{
    STATE_LOG(TRACE) << "UnloadEnterEvent received, Transition to Unload state";
    event.result->setValue(true);
    return transit<UnloadState>();
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
