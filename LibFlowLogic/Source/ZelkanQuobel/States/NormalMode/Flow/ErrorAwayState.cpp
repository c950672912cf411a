#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/ErrorAwayState.h"

#include "LibFlowLogic/Source/ZelkanQuobel/Machine.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/LoadState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/PayFailState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/PayState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/Session/ReadyState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/SessionState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/UnloadState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/StateLog.h"

namespace zarn {
namespace sco {
namespace flowLogic {

typedef StateMachineImplementation::Machine Machine;

ErrorAwayState::ErrorAwayState(my_context ctx) : my_base(ctx)
{
    Machine& machine = context<Machine>();
    STATE_LOG(INFO) << "Enter ErrorAway state";
    STATE_LOG(TRACE) << "Stop entry belt";
    machine.stopEntry();
    STATE_LOG(TRACE) << "Send Error(AWAY) message";
    machine.setErrorType(ErrorType::AWAY);
    machine.sendError(ErrorType::AWAY);
    machine.reportSessionState(SessionStateType::ERROR);
}

ErrorAwayState::~ErrorAwayState()
{
    STATE_LOG(TRACE) << "Exit ErrorAway state";
}

// Outside an open session: back to pay, or to the load, unload or pay-fail
// session the error interrupted.
boost::statechart::result ErrorAwayState::toStoredState()
{
    switch (context<Machine>().getSessionState(true))
    {
    case SessionStateType::LOAD:
        return transit<LoadState>();
    case SessionStateType::UNLOAD:
        return transit<UnloadState>();
    case SessionStateType::PAYFAIL:
        return transit<PayFailState>();
    default:
        return transit<PayState>();
    }
}

boost::statechart::result ErrorAwayState::react(const ResumeEvent&)
{
    Machine& machine = context<Machine>();
    const int w = machine.lastStableWeight().weight;
    if (machine.getSessionState(true) == SessionStateType::OPEN)
    {
        STATE_LOG(TRACE) << "Resume, transition to Ready state";
        STATE_LOG(TRACE) << "Setting articles sum to " << w;
        machine.resumeAtWeight(w);
        return transit<ReadyState>();
    }
    STATE_LOG(TRACE) << "Resume, transition to Pay state";
    STATE_LOG(TRACE) << "Setting articles sum to " << w;
    machine.resumeAtWeight(w);
    return toStoredState();
}

boost::statechart::result ErrorAwayState::react(const ValidArticleEvent& event)
{
    STATE_LOG(ERROR) << "Flow transition (ValidArticleEvent) set result and stay in Flow state";
    event.result->setValue(false);
    return discard_event();
}

boost::statechart::result ErrorAwayState::backToSession(const StableWeightEvent& event)
{
    STATE_LOG(TRACE) << "Re-post updated weight event";
    context<Machine>().repost(*this, event);
    STATE_LOG(TRACE) << "Send AutoResume message";
    context<Machine>().sendAutoResume();
    return transit<ReadyState>();
}

boost::statechart::result ErrorAwayState::react(const StableWeightEvent& event)
{
    Machine& machine = context<Machine>();
    const int w = event.weight;
    if (machine.getSessionState(true) != SessionStateType::OPEN)
    {
        // The window the flow state judged by on the way in.
        if (machine.withinPayWindow(w))
        {
            STATE_LOG(TRACE) << "Guarded transition (weight == sum) to Pay state";
            STATE_LOG(TRACE) << "Re-post updated weight event";
            context<Machine>().repost(*this, event);
            STATE_LOG(TRACE) << "Send AutoResume message";
            machine.sendAutoResume();
            return toStoredState();
        }
        return discard_event();
    }
    if (machine.getLowWeightMode())
    {
        if (machine.getLowWeightModeStartWeight() - w > machine.getLowWeightModeMinWeight())
        {
            STATE_LOG(TRACE) << "Guarded transition (weight != OK), staying in ErrorAway state";
            return discard_event();
        }
        STATE_LOG(TRACE) << "Guarded transition Low Weight Mode (weight > Low Weight mode min weight) to Ready state";
        return backToSession(event);
    }
    if (machine.checkArticlesSum(w) == 0)
    {
        STATE_LOG(TRACE) << "Guarded transition (weight == sum) to Ready state";
        return backToSession(event);
    }
    const int sum = machine.getArticlesSum();
    if (w > sum && machine.checkArticles(w - sum))
    {
        STATE_LOG(TRACE) << "Guarded transition (weight == (sum + any/all scanned articles) to Ready state";
        return backToSession(event);
    }
    if (machine.settledOffSum(w))
    {
        STATE_LOG(TRACE) << "Guarded transition to Ready state, Post Weight Accept function";
        return backToSession(event);
    }
    STATE_LOG(TRACE) << "Guarded transition (weight != OK), staying in ErrorAway state";
    return discard_event();
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
