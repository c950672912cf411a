/*
 * Handles the belt while no article is at the light curtain. Weight changes are counted and, when
 * the machine's filter lets them through, passed up to the moving state, which stops the entry
 * belt. A light-curtain entry counts one more article and moves on to the passing state on both of
 * its paths.
 */
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/Session/Moving/WaitingState.h"

#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/Session/Moving/PassingState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/StateLog.h"

namespace zarn {
namespace sco {
namespace flowLogic {

WaitingState::WaitingState(my_context ctx) : my_base(ctx)
{
    StateMachineImplementation::Machine& machine = context<StateMachineImplementation::Machine>();
    STATE_LOG(TRACE) << "Enter Waiting state";
    // Every transport starts with the clean-up cleared.
    if (machine.getCleanUpInPassing())
    {
        STATE_LOG(TRACE) << "Disable Clean Up in Passing";
        machine.setCleanUpInPassing(false);
    }
}

WaitingState::~WaitingState()
{
    STATE_LOG(TRACE) << "Exit Waiting state";
}

boost::statechart::result WaitingState::react(const ChangingWeightEvent& event)
{
    StateMachineImplementation::Machine& machine = context<StateMachineImplementation::Machine>();
    machine.updateWeightIncCount(event.diff, false);
    // changingWeightFilter, called with the waiting sub-state and false, decides whether this
    // change goes on. forward_event hands it to MovingState::react, which stops the entry belt;
    // discard_event leaves the belt running.
    if (machine.changingWeightFilter(StateMachineImplementation::Machine::SUB_STATE_WAITING, event, false))
    {
        return forward_event();
    }
    return discard_event();
}

boost::statechart::result WaitingState::react(const LightCurtainEnterEvent&)
{
    StateMachineImplementation::Machine& machine = context<StateMachineImplementation::Machine>();
    machine.updateNbrOfLCEnterArticles(1);
    STATE_LOG(DEBUG) << "(NbrOfAcceptedArticles, nbrOfLCEnterArticles) (" << machine.getNbrOfAcceptedArticles() << ", "
                     << machine.getNbrOfLCEnterArticles() << ")";
    // Each entry is compared with the accepted count: with 2 accepted articles, a third entry
    // gives 2 < 3 and a UclEvent goes to repost. The transit to the passing state happens in both
    // branches.
    if (machine.getNbrOfAcceptedArticles() < machine.getNbrOfLCEnterArticles())
    {
        STATE_LOG(ERROR) << "Too many articles has passed the LC....send UCL event";
        context<StateMachineImplementation::Machine>().repost(*this, UclEvent());
    }
    else
    {
        STATE_LOG(TRACE) << "Lightcurtain enter, transition to Passing state";
    }
    return transit<PassingState>();
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
