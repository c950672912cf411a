#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/ErrorIncState.h"


#include "LibFlowLogic/Source/ZelkanQuobel/Machine.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/IdleState.h"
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

int ErrorIncState::correctWeightAtEnterState = 0;

ErrorIncState::ErrorIncState(my_context ctx) : my_base(ctx), m_firstStableWeight(true), m_lowWeightHandleTimeout(false)
{
    Machine& machine = context<Machine>();
    STATE_LOG(INFO) << "Enter ErrorInc state";
    STATE_LOG(TRACE) << "Stop entry belt";
    machine.stopEntry();
    STATE_LOG(TRACE) << "Send Error(INC) message";
    machine.setErrorType(ErrorType::INC);
    machine.sendError(ErrorType::INC);
    machine.reportSessionState(SessionStateType::ERROR);
}

ErrorIncState::~ErrorIncState()
{
    STATE_LOG(TRACE) << "Exit ErrorInc state";
    context<Machine>().setDelayedHandledArticle(false, 0);
}

// Back to the state the stored session state names; load, unload and pay-fail
// sessions are kept as the router keeps them.
boost::statechart::result ErrorIncState::toStoredState()
{
    switch (context<Machine>().getSessionState(true))
    {
    case SessionStateType::OPEN:
        return transit<ReadyState>();
    case SessionStateType::PAY:
        return transit<PayState>();
    case SessionStateType::LOAD:
        return transit<LoadState>();
    case SessionStateType::UNLOAD:
        return transit<UnloadState>();
    case SessionStateType::PAYFAIL:
        return transit<PayFailState>();
    default:
        return transit<IdleState>();
    }
}

boost::statechart::result ErrorIncState::react(const ResumeEvent&)
{
    Machine& machine = context<Machine>();
    machine.resumeAtWeight(machine.lastStableWeight().weight);
    switch (machine.getSessionState(true))
    {
    case SessionStateType::CLOSED:
        STATE_LOG(TRACE) << "Resume, transition to Idle state";
        break;
    case SessionStateType::OPEN:
        STATE_LOG(TRACE) << "Resume, transition to Ready state";
        break;
    case SessionStateType::PAY:
        STATE_LOG(TRACE) << "Resume, transition to Pay state";
        break;
    default:
        STATE_LOG(TRACE) << "Resume, Incorrect Session State!! transition to default Idle state";
        break;
    }
    return toStoredState();
}

boost::statechart::result ErrorIncState::react(const NonBarcodedEvent& event)
{
    Machine& machine = context<Machine>();
    if (machine.getSessionState(true) != SessionStateType::OPEN)
    {
        STATE_LOG(TRACE)
            << "Guarded transition, staying in ErrorInc state since NonBarcoded only allowed in Session state OPEN";
        event.result->setValue(false);
        return discard_event();
    }
    STATE_LOG(TRACE) << "Activate NonBarcoded";
    machine.setNonBarcodedActive(true);
    STATE_LOG(TRACE) << "Guarded transition (NonBarcodedEvent) to Ready state";
    STATE_LOG(TRACE) << "Send AutoResume message";
    machine.sendAutoResume();
    event.result->setValue(true);
    return transit<ReadyState>();
}

boost::statechart::result ErrorIncState::react(const LowWeightHandleTimerEvent&)
{
    m_lowWeightHandleTimeout = true;
    return forward_event();
}

boost::statechart::result ErrorIncState::stay(int range)
{
    STATE_LOG(TRACE) << "Guarded transition, staying in ErrorInc state,  weight != " << correctWeightAtEnterState
                     << " +/- " << range;
    return discard_event();
}

boost::statechart::result ErrorIncState::leave(const StableWeightEvent& event)
{
    STATE_LOG(TRACE) << "Re-post updated weight event";
    context<Machine>().repost(*this, event);
    STATE_LOG(TRACE) << "Send AutoResume message";
    context<Machine>().sendAutoResume();
    return toStoredState();
}

boost::statechart::result ErrorIncState::leaveSettled()
{
    // Not re-posted: the event still carries the difference that raised this
    // error, and the state entered next would send it straight back here, for ever.
    STATE_LOG(TRACE) << "Send AutoResume message";
    context<Machine>().sendAutoResume();
    return toStoredState();
}

boost::statechart::result ErrorIncState::react(const StableWeightEvent& event)
{
    Machine& machine = context<Machine>();
    const int w = event.weight;
    if (m_firstStableWeight)
    {
        // The expected weight itself: its magnitude would turn a negative sum into
        // a positive weight that Ready sends straight back here.
        correctWeightAtEnterState = machine.isZelkan() ? -machine.checkArticlesSum(0) : 0;
        STATE_LOG(TRACE) << " Valid scale weight before ErrorIncState is " << correctWeightAtEnterState;
        m_firstStableWeight = false;
    }
    const int c = correctWeightAtEnterState;
    const int r = machine.getStableWeightRange();
    const bool inWindow = w >= c - r && w <= c + r;
    const SessionStateType stored = machine.getSessionState(true);
    if (machine.isZelkan())
    {
        if (machine.getLowWeightMode() && stored != SessionStateType::OPEN && stored != SessionStateType::CLOSED &&
            machine.getLowWeightTimeoutInPay() == 0)
        {
            // Without its countdown the flow state judges pay weights by the
            // sum, not by the low-weight maximum: leave by that window.
            if (!machine.withinPayWindow(w))
            {
                return stay(r);
            }
            STATE_LOG(TRACE) << "Guarded transition by the stored state, weight within the pay window of "
                             << machine.getArticlesSum();
            return leave(event);
        }
        if (machine.getLowWeightMode())
        {
            const int start = machine.getLowWeightModeStartWeight();
            const int maximum = machine.getLowWeightMaxWeight();
            if (w - start > maximum)
            {
                return stay(r);
            }
            STATE_LOG(TRACE) << "Guarded transition to Idle state, weight less than LowWeightModeStartWeight + "
                                "LowWeightModeMaxWeight: "
                             << start << " + " << maximum;
            return leave(event);
        }
        if (stored == SessionStateType::CLOSED)
        {
            if (w > c + r)
            {
                return stay(r);
            }
            STATE_LOG(TRACE) << "Guarded transition to Idle state, weight less than = " << c << " or max " << r
                             << " g more";
            // Idle takes a decrease for the goods left on the scale; an
            // increase, however small, it would raise as this error again.
            return event.diff <= 0 ? leave(event) : leaveSettled();
        }
        if (stored == SessionStateType::OPEN)
        {
            if (inWindow)
            {
                STATE_LOG(TRACE) << "Guarded transition to Ready state, weight = " << c << " +/- " << r;
                return leaveSettled();
            }
            if (machine.postWeightAcceptFunction(w - machine.getArticlesSum()))
            {
                STATE_LOG(TRACE) << "Guarded transition to Ready state, Post Weight Accept function";
                return leave(event);
            }
            return stay(r);
        }
        if (!inWindow)
        {
            return stay(r);
        }
        STATE_LOG(TRACE) << "Incorrect Session State!! Guarded transition to default Idle state, weight = " << c
                         << " +/- " << r;
        return leaveSettled();
    }
    if (machine.getLowWeightMode())
    {
        const int maximum = machine.getLowWeightMaxWeight();
        if (w > maximum)
        {
            STATE_LOG(TRACE) << "Guarded transition, staying in ErrorInc state";
            return discard_event();
        }
        STATE_LOG(TRACE) << "Guarded transition to Idle state, weight less than LowWeightModeMaxWeight: " << maximum;
        STATE_LOG(TRACE) << "Guarded transition to Ready state, weight";
        STATE_LOG(TRACE) << "Re-post updated weight event";
        context<Machine>().repost(*this, event);
        STATE_LOG(TRACE) << "Send AutoResume message";
        machine.sendAutoResume();
        if (m_lowWeightHandleTimeout)
        {
            machine.articleHandleAllLowWeight();
        }
        return transit<ReadyState>();
    }
    if (!inWindow)
    {
        return stay(r);
    }
    if (stored == SessionStateType::CLOSED)
    {
        STATE_LOG(TRACE) << "Guarded transition to Idle state, weight = " << c << " +/- " << r;
    }
    else if (stored == SessionStateType::OPEN)
    {
        STATE_LOG(TRACE) << "Guarded transition to Ready state, weight = " << c << " +/- " << r;
    }
    else
    {
        STATE_LOG(TRACE) << "Incorrect Session State!! Guarded transition to default Idle state, weight = " << c
                         << " +/- " << r;
    }
    return leaveSettled();
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
