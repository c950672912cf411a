/*
 * Runs the entry belt while accepted articles are carried off the scale, and decides when the
 * transport ends. The constructor starts the belt and the weight-increase tracking timer, and the
 * destructor stops the belt, so every transition out of this state halts it. A changing weight
 * stops the belt. A stable weight that the articles explain restarts it; other stable weights lead
 * to the ready state or an error state. Timer ticks end the transport after a run of ticks with no
 * unhandled articles. The two low-weight timers either end the transport or handle low-weight
 * articles.
 */
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/Session/MovingState.h"

#include <string>

#include <boost/shared_ptr.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/ErrorIncState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/Session/ErrorScanState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/Session/Moving/WaitingState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/Session/ReadyState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/StateLog.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/StateRecords.h"
#include "LibUtilities/Source/ExtendedErrorInformation/ExtendedErrorInfo.h"
#include "LibUtilities/Source/ExtendedErrorInformation/ExtendedErrorInfoLogger.h"

namespace zarn {
namespace sco {
namespace flowLogic {

namespace {
// Five quiet ticks (about 5 s) end the transport.
const uint32_t kQuietTicks = 4;
} // namespace

MovingState::MovingState(my_context ctx) : my_base(ctx), m_ticksWithoutArticles(0)
{
    StateMachineImplementation::Machine& machine = context<StateMachineImplementation::Machine>();
    STATE_LOG(TRACE) << "Enter Moving state";
    STATE_LOG(TRACE) << "Run entry belt";
    machine.runEntry();
    machine.startWeightIncTrackingTimer();
    // In low-weight mode the belt timer is set to the infeed belt runtime; its
    // LowWeightBeltTimerEvent stops the belt and ends the transport in the ready state.
    if (machine.getLowWeightMode())
    {
        machine.setLowWeightBeltTimer(machine.getInfeedBeltRuntimeMs());
    }
}

MovingState::~MovingState()
{
    STATE_LOG(TRACE) << "Exit Moving state";
    STATE_LOG(TRACE) << "Stop entry belt";
    context<StateMachineImplementation::Machine>().stopEntry();
}

// Reached when a sub-state forwards a changing weight. The belt stays stopped until a stable
// weight that is accepted here restarts it at the end of the stable-weight reaction.
boost::statechart::result MovingState::react(const ChangingWeightEvent&)
{
    STATE_LOG(TRACE) << "Stop entry belt";
    context<StateMachineImplementation::Machine>().stopEntry();
    return discard_event();
}

boost::statechart::result MovingState::react(const TimerEvent&)
{
    StateMachineImplementation::Machine& machine = context<StateMachineImplementation::Machine>();
    // The count restarts on any tick that still finds unhandled articles after the purge, so only
    // consecutive quiet ticks add up.
    machine.purgeArticles();
    if (machine.getNbrOfUnhandledArticles() != 0)
    {
        m_ticksWithoutArticles = 0;
        return forward_event();
    }
    ++m_ticksWithoutArticles;
    // With the limit 4, quiet ticks 1 to 4 are forwarded, and the fifth consecutive one ends the
    // transport.
    if (m_ticksWithoutArticles <= kQuietTicks)
    {
        return forward_event();
    }
    STATE_LOG(TRACE) << "No article in pool for 5 seconds post last stable weight and go to ReadyState";
    // The last stable weight is rebuilt and reposted before the transit, so the weight on the
    // scale is handed on for the ready state to evaluate.
    const StableWeightEvent last = machine.lastStableWeight();
    context<StateMachineImplementation::Machine>().repost(*this, StableWeightEvent(last.weight, last.diff));
    return transit<ReadyState>();
}

boost::statechart::result MovingState::react(const LowWeightBeltTimerEvent&)
{
    STATE_LOG(TRACE) << "LowWeightBeltTimerEvent: Stop entry belt and enter Ready State";
    context<StateMachineImplementation::Machine>().stopEntry();
    return transit<ReadyState>();
}

boost::statechart::result MovingState::react(const LowWeightHandleTimerEvent&)
{
    StateMachineImplementation::Machine& machine = context<StateMachineImplementation::Machine>();
    STATE_LOG(TRACE) << "Moving State LowWeightHandleTimerEvent";
    // Low-weight articles are handled only in low-weight or pending low-weight mode, and only
    // while some article is unhandled; the event stops here either way.
    if ((machine.getLowWeightMode() || machine.getPendingLowWeightMode()) && machine.getNbrOfUnhandledArticles() != 0)
    {
        machine.articleHandleAllLowWeight();
    }
    return discard_event();
}

boost::statechart::result MovingState::react(const StableWeightEvent& event)
{
    StateMachineImplementation::Machine& machine = context<StateMachineImplementation::Machine>();
    const int weight = event.weight;
    const int diff = event.diff;

    // Every stable weight starts the changing-weight counting afresh.
    machine.changingWeightFilter(StateMachineImplementation::Machine::SUB_STATE_WAITING, ChangingWeightEvent(0), true);

    if (weight <= 0)
    {
        // A weight that fell to zero or below after an increase was seen in passing raises a
        // UclEvent. The flag is cleared first, so this fires once, and the state does not change.
        if (machine.getWeightHasIncreasedInPassingState())
        {
            STATE_LOG(ERROR) << "Stable weight is 0 after weight inc in passing state....send UCL event";
            machine.weightHasIncreasedInPassingState(false);
            context<StateMachineImplementation::Machine>().repost(*this, UclEvent());
            return discard_event();
        }
        // Outside low-weight mode an empty scale ends the transport, and the same event is
        // reposted for the ready state. In low-weight mode it is ignored, and the belt is not
        // restarted.
        if (!machine.getLowWeightMode())
        {
            STATE_LOG(TRACE) << "Guarded transition (Weight <= 0) to Ready State";
            machine.weightHasIncreasedInPassingState(false);
            STATE_LOG(TRACE) << "Post (Weight <= 0) event to be handled in Ready State";
            context<StateMachineImplementation::Machine>().repost(*this, event);
            return transit<ReadyState>();
        }
        STATE_LOG(TRACE) << "Guarded transition (Weight <= 0 && LowWeight Mode) stay in Moving State";
        return discard_event();
    }

    // In low-weight mode the whole weight is checked against the low-weight maximum, not a
    // difference. With a maximum of 300, a weight of 350 files record 103 with the diff and goes
    // to Error INC.
    if (machine.getLowWeightMode())
    {
        const int maximum = machine.getLowWeightMaxWeight();
        if (weight > maximum)
        {
            STATE_LOG(TRACE) << "LowWeight Mode: LowWeight weight (" << weight << ") exceeds max LowWeight weight ("
                             << maximum << "), to Error INC state";
            fileWeightRecord(103, diff);
            return transit<ErrorIncState>();
        }
        STATE_LOG(TRACE) << "Guarded transition (weight OK), staying in Moving state";
    }
    else
    {
        machine.weightHasIncreasedInPassingState(false);
        // With no unhandled article left the weight cannot be matched here, so the event is
        // reposted for the ready state to judge.
        if (machine.getNbrOfUnhandledArticles() == 0)
        {
            STATE_LOG(TRACE) << "Guarded transition No unhandled article left, go to Ready state";
            STATE_LOG(DEBUG) << "LowWeightMode: " << (machine.getLowWeightMode() ? 1 : 0);
            context<StateMachineImplementation::Machine>().repost(*this, event);
            return transit<ReadyState>();
        }
        // An unexplained weight leads to Error SCAN only when no low-weight article is in action.
        // The nearest article, and how far the diff lies outside its weight range, are filed
        // first.
        if (machine.checkArticles(weight))
        {
            STATE_LOG(TRACE) << "Guarded transition (weight OK), staying in Moving state";
        }
        else if (!machine.getLowWeightArticleInAction())
        {
            STATE_LOG(TRACE) << "Guarded transition (Invalid weight) to Error SCAN state";
            std::string barcode;
            int rangeDifference = 0;
            machine.getNearestArticleAndWeightRangeDifference(diff, barcode, rangeDifference);
            fileScanRecord(barcode, rangeDifference);
            return transit<ErrorScanState>();
        }
        else
        {
            STATE_LOG(TRACE) << "Guarded transition (LowWeight Art in action) stay in Moving state";
        }
    }
    // Every path that stays in this state ends here. It restarts the belt stopped by the preceding
    // changing weight and restarts the weight-increase tracking timer.
    STATE_LOG(TRACE) << "Run entry belt";
    machine.runEntry();
    machine.startWeightIncTrackingTimer();
    return discard_event();
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
