/*
 * Implements the outer normal-flow state that encloses the session and unload states. On entry,
 * non-Zelkan machines run the exit belts at first startup or after an abuse or error interruption.
 * Returning from abuse also drops low-weight mode, and leaving the state stops the exit belts.
 * Safety events lead to abuse or overload states, and Zelkan stable weights are judged against the
 * article sum. Session commands that no inner state handles are refused with false. Each
 * TimerEvent ticks the Zelkan pay-time low-weight countdown before being forwarded outward.
 */
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/FlowState.h"

#include <boost/shared_ptr.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/AbuseIncState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/AbuseJamState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/AbuseTwcState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/AbuseUclState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/AbuseUfoState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/ErrorOverloadState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/ErrorAwayState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/ErrorIncState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/RouterNormalState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/StateLog.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/StateRecords.h"
#include "LibUtilities/Source/ExtendedErrorInformation/ExtendedErrorInfo.h"
#include "LibUtilities/Source/ExtendedErrorInformation/ExtendedErrorInfoLogger.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// This flag is shared by all instances and never reset here. It is cleared by the first entry that
// runs the belts, which happens only on non-Zelkan machines.
bool FlowState::startup = true;

FlowState::FlowState(my_context ctx) : my_base(ctx)
{
    StateMachineImplementation::Machine& machine = context<StateMachineImplementation::Machine>();
    STATE_LOG(TRACE) << "Enter Flow state with startup=" << startup;
    // This is read before any inner state's constructor reports its own state, so it holds the
    // value reported before this entry.
    const SessionStateType current = machine.getSessionState(false);
    const bool interrupted = current == SessionStateType::ABUSE || current == SessionStateType::ERROR;
    if (!machine.isZelkan() && (interrupted || startup))
    {
        STATE_LOG(TRACE) << "Run exit belts";
        machine.runExit();
        startup = false;
    }
    if (machine.getLowWeightMode() && current == SessionStateType::ABUSE)
    {
        machine.setLowWeightMode(false);
        STATE_LOG(TRACE) << "Disable LowWeight Mode";
        machine.setLowWeightMaxWeight(0);
        machine.cancelLowWeightBeltTimer();
    }
}

FlowState::~FlowState()
{
    STATE_LOG(TRACE) << "Exit Flow state";
    STATE_LOG(TRACE) << "Stop exit belts";
    context<StateMachineImplementation::Machine>().stopExit();
}

boost::statechart::result FlowState::react(const UclEvent&)
{
    STATE_LOG(TRACE) << "UCL, transition to Abuse UCL state";
    return transit<AbuseUclState>();
}

boost::statechart::result FlowState::react(const JamEvent&)
{
    STATE_LOG(TRACE) << "Light curtain blocked, transition to Abuse JAM state";
    return transit<AbuseJamState>();
}

boost::statechart::result FlowState::react(const AbuseTotalWeightCheckEvent&)
{
    STATE_LOG(TRACE) << "Total weight check failed, transition to Abuse TWC state";
    return transit<AbuseTwcState>();
}

boost::statechart::result FlowState::react(const LightCurtainEnterEvent&)
{
    STATE_LOG(INFO) << "Light curtain enter, transition to Abuse UCL state";
    return transit<AbuseUclState>();
}

boost::statechart::result FlowState::react(const LightCurtainDetailsEvent& event)
{
    // The details are only passed on to the tunnel handler, when one exists. No transition
    // follows.
    boost::shared_ptr<QuobelTunnelHandler> tunnel =
        context<StateMachineImplementation::Machine>().front().getTunnelHandler();
    if (tunnel)
    {
        tunnel->lightCurtainDetails(event.minPos, event.minArea);
    }
    return discard_event();
}

boost::statechart::result FlowState::react(const UfoEvent&)
{
    STATE_LOG(TRACE) << "Go to Abuse UFO state";
    return transit<AbuseUfoState>();
}

// Both orders reset the same three settings. The TimerEvent expiry cancels the timer first, and
// the stable-weight abuse path zeroes the maximum first.
void FlowState::endLowWeightMode(bool cancelTimerFirst)
{
    StateMachineImplementation::Machine& machine = context<StateMachineImplementation::Machine>();
    machine.setLowWeightMode(false);
    STATE_LOG(TRACE) << "Disable LowWeight Mode";
    if (cancelTimerFirst)
    {
        machine.cancelLowWeightBeltTimer();
        machine.setLowWeightMaxWeight(0);
    }
    else
    {
        machine.setLowWeightMaxWeight(0);
        machine.cancelLowWeightBeltTimer();
    }
}

boost::statechart::result FlowState::react(const StableWeightEvent& event)
{
    StateMachineImplementation::Machine& machine = context<StateMachineImplementation::Machine>();
    // Non-Zelkan machines ignore settled weights at this level.
    if (!machine.isZelkan())
    {
        STATE_LOG(TRACE) << "Guarded transition (accepted weight change), stay in Flow state";
        return discard_event();
    }
    const int w = event.weight;
    const int diff = event.diff;
    // d is the scale weight minus the registered article sum. The filed records use event.diff
    // instead.
    const int d = w - machine.getArticlesSum();
    const int range = machine.getStableWeightRange();

    // While the pay-time countdown runs, only the gain since the start weight is checked. For
    // example, with start 5000 and maximum 90, a weight of 5120 gives 120 and leads to Abuse INC,
    // while 5080 is accepted.
    if (machine.getLowWeightMode() && machine.getLowWeightTimeoutInPay() != 0)
    {
        const int lowWeight = w - machine.getLowWeightModeStartWeight();
        const int maximum = machine.getLowWeightMaxWeight();
        if (lowWeight > maximum)
        {
            STATE_LOG(TRACE) << "LowWeight Mode: LowWeight weight (" << lowWeight << ") exceeds max LowWeight weight ("
                             << maximum << "), to Abuse INC state";
            STATE_LOG(TRACE) << "Clear Low Weight Timeout in Pay timer";
            machine.setLowWeightTimeoutInPay(0);
            endLowWeightMode(false);
            fileWeightRecord(4, diff);
            return transit<AbuseIncState>();
        }
        STATE_LOG(TRACE) << "Guarded transition (accepted weight change), stay in Flow state";
        return discard_event();
    }

    const int threshold = machine.getAbuseIncThresholdWeight();
    // A threshold of 0 disables the increase check. Otherwise configuration decides whether an
    // excess goes to Error INC or Abuse INC.
    if (threshold != 0 && d > threshold)
    {
        if (machine.getErrorIncOnWeightIncInPay())
        {
            STATE_LOG(TRACE) << "Guarded transition (weight above threshold) to Error INC state";
            fileWeightRecord(103, diff);
            return transit<ErrorIncState>();
        }
        STATE_LOG(TRACE) << "Guarded transition (weight above threshold) to Abuse INC state";
        fileWeightRecord(4, diff);
        return transit<AbuseIncState>();
    }
    // A decrease counts only if it goes beyond the stable range. For example, with sum 3000 and
    // range 20, a weight of 2970 gives d = -30. This check comes first and applies only while the
    // session state is PAY.
    if (machine.getAbuseIncOnWeightDecInPay() && machine.getSessionState(false) == SessionStateType::PAY &&
        d < -range)
    {
        STATE_LOG(TRACE) << "Guarded transition (weight decrease in PAY) to Abuse INC state";
        fileWeightRecord(4, diff);
        return transit<AbuseIncState>();
    }
    if (machine.getErrorAwayInPay() && d < -range)
    {
        STATE_LOG(TRACE) << "Guarded transition (weight below threshold) to Error Away state";
        fileWeightRecord(102, diff);
        return transit<ErrorAwayState>();
    }
    STATE_LOG(TRACE) << "Guarded transition (accepted weight change), stay in Flow state";
    return discard_event();
}

boost::statechart::result FlowState::react(const InvalidWeightEvent& event)
{
    // Only an overload causes a transition.
    if (event.overload)
    {
        STATE_LOG(TRACE) << "Overload transition to Error Overload state";
        return transit<ErrorOverloadState>();
    }
    STATE_LOG(TRACE) << "Guarded transition (!active overload), staying in Flow state";
    return discard_event();
}

boost::statechart::result FlowState::react(const StartSessionEvent& event)
{
    STATE_LOG(ERROR) << "Flow transition (StartSessionEvent) invalid, set result and stay in Flow state";
    event.result->setValue(false);
    return discard_event();
}

boost::statechart::result FlowState::react(const PaySessionEvent& event)
{
    STATE_LOG(ERROR) << "Flow transition (PaySessionEvent) invalid, set result and stay in Flow state";
    event.result->setValue(false);
    return discard_event();
}

boost::statechart::result FlowState::react(const EndSessionEvent& event)
{
    STATE_LOG(ERROR) << "Flow transition (EndSessionEvent) invalid, set result and stay in Flow state";
    event.result->setValue(false);
    return discard_event();
}

boost::statechart::result FlowState::react(const AbortPaySessionEvent& event)
{
    STATE_LOG(TRACE) << "Flow transition (AbortPaySessionEvent) invalid, set value and stay";
    event.result->setValue(false);
    return discard_event();
}

boost::statechart::result FlowState::react(const TimerEvent&)
{
    StateMachineImplementation::Machine& machine = context<StateMachineImplementation::Machine>();
    if (machine.isZelkan())
    {
        // Each tick takes one off the countdown. Going from 1 to 0 expires it, and a countdown
        // whose low-weight mode has already ended elsewhere is simply zeroed.
        const int remaining = machine.getLowWeightTimeoutInPay();
        if (remaining != 0 && !machine.getLowWeightMode())
        {
            // The countdown belongs to low-weight mode; ended some other way,
            // it has nothing left to end.
            machine.setLowWeightTimeoutInPay(0);
        }
        else if (remaining != 0)
        {
            const int left = remaining - 1;
            if (left > 0)
            {
                machine.setLowWeightTimeoutInPay(left);
            }
            else
            {
                endLowWeightMode(true);
                const StableWeightEvent last = machine.lastStableWeight();
                // The article sum is set to the last stable weight before reposting, so that
                // weight matches the sum and is no longer seen as a change.
                machine.setArticlesSum(last.weight);
                context<StateMachineImplementation::Machine>().repost(*this, last);
                machine.setLowWeightTimeoutInPay(left);
            }
        }
    }
    return forward_event();
}

boost::statechart::result FlowState::react(const ValidArticleEvent& event)
{
    // This is reached only when no inner state handled the event, so a scan outside the session,
    // for example in UnloadState, is answered false.
    STATE_LOG(ERROR) << "Flow transition (ValidArticleEvent) set result and stay in Flow state";
    event.result->setValue(false);
    return discard_event();
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
