/*
 * The belt state machine's link to its line and its run checks. The constructor seeds all three
 * sensors as off and keeps the line pointer only when it is a single or dual line implementation.
 * Otherwise m_line stays null, every line call reports false or does nothing, and every run check
 * refuses. A run must first pass the line's stop generation check and then the line's per-belt act
 * decision. Timer expiries come back as queued events, not direct calls.
 */
#include "LibExitLogic/Source/StateMachine/StateMachine.h"

#include "LibExitLogic/Source/StateMachine/BeltClock.h"
#include "LibExitLogic/Source/StateMachine/DualLineStateMachineImplementation.h"
#include "LibExitLogic/Source/StateMachine/SingleLineStateMachineImplementation.h"
#include "LibExitLogic/Source/StateMachine/StateMachineEvents.h"
#include "LibExitLogic/Source/StateMachine/StateMachineInterface.h"
#include "LibExitLogic/Source/StateMachine/States/ArticleCompleteRunWithPecState.h"
#include "LibExitLogic/Source/StateMachine/States/ArticleIdleState.h"
#include "LibExitLogic/Source/StateMachine/States/ArticlePartialRunState.h"
#include "LibExitLogic/Source/StateMachine/States/ArticleState.h"
#include "LibExitLogic/Source/StateMachine/States/OuterState.h"
#include "LibExitLogic/Source/StateMachine/States/TransportCompleteRunState.h"
#include "LibExitLogic/Source/StateMachine/States/TransportIdleState.h"
#include "LibExitLogic/Source/StateMachine/States/TransportState.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace exitLogic {

// A null clock falls back to the shared system clock, so m_clock is never null.
StateMachine::StateMachine(my_context context, StateMachineInterface* line, HardwareConfig config,
                           BeltClock* clock)
    : my_base(context)
    , m_config(config)
    , m_line(nullptr)
    , m_clock(clock != nullptr ? clock : &BeltClock::system())
    , m_enterTransport(false)
    , m_enterArticle(false)
    , m_startup(true)
{
    SCO_LOG("ExitLogic", DEBUG) << "StateMachine constructor";
    // Seeding the map lets the isSensorNOn accessors use map::at without throwing before the first
    // sensor event arrives.
    m_sensorStates[m_config.sensor1Id] = false;
    m_sensorStates[m_config.sensor2Id] = false;
    m_sensorStates[m_config.sensor3Id] = false;
    // Only these two concrete line types are accepted; any other StateMachineInterface leaves the
    // machine without a line.
    if (dynamic_cast<SingleLineStateMachineImplementation*>(line) != nullptr
        || dynamic_cast<DualLineStateMachineImplementation*>(line) != nullptr)
    {
        m_line = line;
    }
    else
    {
        SCO_LOG("ExitLogic", ERROR) << "StateMachineImplementation matches no known style, stateMachine will be useless";
    }
}

StateMachine::~StateMachine()
{
    // The states' exit actions still use this machine's members.
    terminate();
}

std::string StateMachine::beltName(BeltNameType belt)
{
    switch (belt)
    {
    case BELT_TOP:
        return "TOP";
    case BELT_BOTTOM:
        return "BOTTOM";
    case BELT_BOTTOM_LEFT:
        return "BOTTOM_LEFT";
    default:
        return "BOTTOM_RIGHT";
    }
}

std::string StateMachine::getBeltName() const
{
    return beltName(m_config.beltType);
}

// Short-circuit: with no line the belt is never commanded and false is returned; stopBelt below
// does the same.
bool StateMachine::startBelt()
{
    return m_line != nullptr && m_line->startBelt(m_config.beltType, m_config.beltId);
}

bool StateMachine::stopBelt()
{
    return m_line != nullptr && m_line->stopBelt(m_config.beltType, m_config.beltId);
}

void StateMachine::notifyBeltStatus(BeltNameType belt, BeltStatusType status)
{
    if (m_line != nullptr)
    {
        m_line->notifyBeltStatus(belt, status);
    }
}

void StateMachine::notifyArticleRemoved(BeltNameType belt)
{
    if (m_line != nullptr)
    {
        m_line->notifyArticleRemoved(belt);
    }
}

// Logs only a refusal, including the case where there is no line.
bool StateMachine::getActOnRunExitEvent(BeltNameType belt)
{
    if (m_line != nullptr && m_line->getActOnRunExitEvent(belt))
    {
        return true;
    }
    SCO_LOG("ExitLogic", DEBUG) << "Do NOT ActOnRunExitEvent: " << getBeltName();
    return false;
}

bool StateMachine::mayRun(StopGeneration generation)
{
    if (m_line != nullptr && m_line->isRunAllowed(generation))
    {
        return true;
    }
    SCO_LOG("ExitLogic", DEBUG) << "Run ignored since the exit is stopped, BeltId:" << getBeltName();
    return false;
}

// The generation check comes first, so a stale run never reaches the line's getActOnRunExitEvent.
bool StateMachine::actOnRun(StopGeneration generation)
{
    return mayRun(generation) && getActOnRunExitEvent(m_config.beltType);
}

// Only a delayed run that is refused sets the cut flag. OuterState's onlyIfCut delayed run then
// resumes the belt. A refused undelayed run leaves the flag alone.
bool StateMachine::mayRun(const RunExitEvent& run)
{
    if (mayRun(run.stopGeneration))
    {
        return true;
    }
    if (run.delayed)
    {
        markCutByStop();
    }
    return false;
}

bool StateMachine::actOnRun(const RunExitEvent& run)
{
    return mayRun(run) && getActOnRunExitEvent(m_config.beltType);
}

// Passing the line's current generation means "no stop since" always holds, so only a stop still
// waiting for the flow's next run command (or a missing line) refuses.
bool StateMachine::mayRunNow()
{
    return m_line != nullptr && mayRun(m_line->stopGeneration());
}

// m_startup is cleared before the line is told, and ArticleIdleState stops ignoring sensor-off
// changes from then on.
void StateMachine::startupDone()
{
    SCO_LOG("ExitLogic", TRACE) << "Startup done";
    m_startup = false;
    if (m_line != nullptr)
    {
        m_line->startupDone();
    }
}

// Expiry runs outside a reaction, so the event goes through the scheduler queue rather than
// post_event.
void StateMachine::timerDone()
{
    queueOwnEvent(boost::intrusive_ptr<const boost::statechart::event_base>(new TimerEvent()));
}

// Goes through the fifo_scheduler with this machine's handle; post_event is only usable from
// inside a reaction.
void StateMachine::queueOwnEvent(const boost::intrusive_ptr<const boost::statechart::event_base>& event)
{
    my_scheduler().queue_event(my_handle(), event);
}

} // namespace exitLogic
} // namespace sco
} // namespace zarn
