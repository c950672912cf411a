/*
 * Implements the outermost state's reactions, which receive the events that no inner state
 * consumed. Entry sets FlowState::startup, so the flow frame runs its start-up step again each
 * time the machine is initiated. Requests that carry a result get one of two refusals. One is
 * setNegativeResultAndNakReason, which also queues extended error 201 and marks the result
 * recorded. The other is a bare false. Notifications are dropped without an answer, and only a
 * synchronization request is answered true.
 */
#include "LibFlowLogic/Source/ZelkanQuobel/States/OuterState.h"

#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/FlowState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalModeState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/StateLog.h"
#include "LibUtilities/Source/ExtendedErrorInformation/ExtendedErrorInfoLogger.h"

namespace zarn {
namespace sco {
namespace flowLogic {

OuterState::OuterState(my_context ctx) : my_base(ctx)
{
    STATE_LOG(TRACE) << "Enter Outer state";
    // This static flag is shared by every FlowState. Boost.statechart constructs the outer state
    // before its initial inner states NormalModeState and FlowState, so the flag is set before
    // FlowState ever reads it.
    FlowState::startup = true;
}

OuterState::~OuterState()
{
    STATE_LOG(TRACE) << "Exit Outer state";
}

boost::statechart::result OuterState::react(const SetWeightSecurityLevelEvent& event)
{
    STATE_LOG(WARNING) << "SetWeightSecurityLevelEvent received in OuterState. Discard";
    // Session, cashier, weight-level, article and attendant requests that fall through to here are
    // refused with error 201, so the caller gets a recorded negative result and not a silent drop.
    return setNegativeResultAndNakReason(event.result);
}

boost::statechart::result OuterState::react(const StartSessionEvent& event)
{
    STATE_LOG(WARNING) << "StartSessionEvent received in OuterState. Discard";
    return setNegativeResultAndNakReason(event.result);
}

boost::statechart::result OuterState::react(const PaySessionEvent& event)
{
    STATE_LOG(WARNING) << "PaySessionEvent received in OuterState. Discard";
    return setNegativeResultAndNakReason(event.result);
}

boost::statechart::result OuterState::react(const AbortPaySessionEvent& event)
{
    STATE_LOG(WARNING) << "AbortPaySessionEvent received in OuterState. Discard";
    return setNegativeResultAndNakReason(event.result);
}

boost::statechart::result OuterState::react(const EndSessionEvent& event)
{
    STATE_LOG(WARNING) << "EndSessionEvent received in OuterState. Discard";
    return setNegativeResultAndNakReason(event.result);
}

boost::statechart::result OuterState::react(const CashierEnterEvent& event)
{
    STATE_LOG(WARNING) << "CashierEnterEvent received in OuterState. Discard";
    return setNegativeResultAndNakReason(event.result);
}

boost::statechart::result OuterState::react(const CashierEndEvent& event)
{
    STATE_LOG(WARNING) << "CashierEndEvent received in OuterState. Discard";
    return setNegativeResultAndNakReason(event.result);
}

boost::statechart::result OuterState::react(const StableWeightEvent&)
{
    // The weight-change notifications are only logged, at INFO rather than WARNING, because these
    // reactions do not touch the event and so answer nothing.
    STATE_LOG(INFO) << "StableWeightEvent received in OuterState. Discard";
    return discard_event();
}

boost::statechart::result OuterState::react(const UnstableWeightEvent&)
{
    STATE_LOG(INFO) << "UnstableWeightEvent received in OuterState. Discard";
    return discard_event();
}

boost::statechart::result OuterState::react(const ValidArticleEvent& event)
{
    STATE_LOG(WARNING) << "ValidArticleEvent received in OuterState. Discard";
    return setNegativeResultAndNakReason(event.result);
}

boost::statechart::result OuterState::react(const NonBarcodedEvent& event)
{
    STATE_LOG(WARNING) << "NonBarcodedEvent received in OuterState. Discard";
    // The non-barcoded, load, unload and pay-fail requests are refused with false only. No error
    // 201 is queued and the result is not marked recorded, unlike the path through
    // setNegativeResultAndNakReason.
    event.result->setValue(false);
    return discard_event();
}

boost::statechart::result OuterState::react(const AttendantWeightAcceptedEvent& event)
{
    STATE_LOG(WARNING) << "AttendantWeightAcceptedEvent received in OuterState. Discard";
    return setNegativeResultAndNakReason(event.result);
}

boost::statechart::result OuterState::react(const LoadEnterEvent& event)
{
    STATE_LOG(WARNING) << "LoadEnterEvent received in OuterState. Discard";
    event.result->setValue(false);
    return discard_event();
}

boost::statechart::result OuterState::react(const LoadEndEvent& event)
{
    STATE_LOG(WARNING) << "LoadEndEvent received in OuterState. Discard";
    event.result->setValue(false);
    return discard_event();
}

boost::statechart::result OuterState::react(const UnloadEnterEvent& event)
{
    STATE_LOG(WARNING) << "UnloadEnterEvent received in OuterState. Discard";
    event.result->setValue(false);
    return discard_event();
}

boost::statechart::result OuterState::react(const UnloadEndEvent& event)
{
    STATE_LOG(WARNING) << "UnloadEndEvent received in OuterState. Discard";
    event.result->setValue(false);
    return discard_event();
}

boost::statechart::result OuterState::react(const LightCurtainEnterEvent&)
{
    // The light-curtain, article-removal and total-weight-check events are dropped without reading
    // them; if an inner state does not react to them, they have no effect at all.
    STATE_LOG(WARNING) << "LightCurtainEnterEvent received in OuterState. Discard";
    return discard_event();
}

boost::statechart::result OuterState::react(const LightCurtainLeaveEvent&)
{
    STATE_LOG(WARNING) << "LightCurtainLeaveEvent received in OuterState. Discard";
    return discard_event();
}

boost::statechart::result OuterState::react(const LightCurtainDetailsEvent&)
{
    STATE_LOG(WARNING) << "LightCurtainDetailsEvent received in OuterState. Discard";
    return discard_event();
}

boost::statechart::result OuterState::react(const PayFailEnterEvent& event)
{
    STATE_LOG(WARNING) << "PayFailEnterEvent received in OuterState. Discard";
    event.result->setValue(false);
    return discard_event();
}

boost::statechart::result OuterState::react(const PayFailResumeToClosedEvent& event)
{
    STATE_LOG(WARNING) << "PayFailResumeToClosedEvent received in OuterState. Discard";
    event.result->setValue(false);
    return discard_event();
}

boost::statechart::result OuterState::react(const RemoveArticle&)
{
    STATE_LOG(WARNING) << "RemoveArticle received in OuterState. Discard";
    return discard_event();
}

boost::statechart::result OuterState::react(const AbuseTotalWeightCheckEvent&)
{
    STATE_LOG(WARNING) << "AbuseTotalWeightCheckEvent received in OuterState. Discard";
    return discard_event();
}

boost::statechart::result OuterState::react(const SynchronizationEvent& event)
{
    STATE_LOG(WARNING) << "SynchronizationEvent received in OuterState. Return true";
    // Synchronization is the one request this state answers true, so it succeeds in any state that
    // does not react to it itself.
    event.result->setValue(true);
    return discard_event();
}

boost::statechart::result OuterState::setNegativeResultAndNakReason(const RequestResultPtr& result)
{
    // Queues error 201 with the logger singleton, marks the result recorded and sets it false.
    // Callers return the discard_event result, so the event goes no further.
    ExtendedErrorInfoLoggerSingleton()->addPendingExtendedErrorInfo(201);
    result->markRecorded();
    result->setValue(false);
    return discard_event();
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
