#pragma once

#include <list>
#include <memory>
#include <string>

#include <boost/mpl/list.hpp>
#include <boost/statechart/custom_reaction.hpp>
#include <boost/statechart/state.hpp>

#include "LibExitLogic/Source/StateMachine/GuardedTimer.h"
#include "LibExitLogic/Source/StateMachine/StateMachine.h"
#include "LibExitLogic/Source/StateMachine/StateMachineEvents.h"

namespace zarn {
namespace sco {
namespace exitLogic {

struct ArticleState;

// Active for the machine's whole life: the belt's sensors with its full and
// empty time-outs, delayed runs, stop commands, start-up and idle reports.
struct OuterState : boost::statechart::state<OuterState, StateMachine, ArticleState>
{
    typedef boost::mpl::list<boost::statechart::custom_reaction<DelayedRunExitEvent>,
                             boost::statechart::custom_reaction<SensorOnEvent>,
                             boost::statechart::custom_reaction<SensorOffEvent>,
                             boost::statechart::custom_reaction<ProcessedSensorOffEvent>,
                             boost::statechart::custom_reaction<IdleEvent>,
                             boost::statechart::custom_reaction<StartupDoneEvent>,
                             boost::statechart::custom_reaction<StopExitEvent>>
        reactions;

    explicit OuterState(my_context context);
    ~OuterState();

    boost::statechart::result react(const DelayedRunExitEvent& event);
    boost::statechart::result react(const SensorOnEvent& event);
    boost::statechart::result react(const SensorOffEvent& event);
    boost::statechart::result react(const ProcessedSensorOffEvent& event);
    boost::statechart::result react(const IdleEvent& event);
    boost::statechart::result react(const StartupDoneEvent& event);
    boost::statechart::result react(const StopExitEvent& event);

    // Drops every pending delayed run; also used by the running states, which
    // take a stop command themselves.
    void clearSyncTimers();

private:
    void processSensors(ControlBoardTypes::SensorIdType id, bool on);
    size_t pendingSyncTimersLocked() const;

    // Declared first so that it outlives the timers below.
    std::shared_ptr<TimerGuard> m_guard;
    std::list<std::shared_ptr<GuardedTimer>> m_syncTimers;
    GuardedTimer m_packBeltFullTimer;
    GuardedTimer m_packBeltEmptyTimer;
    ControlBoardTypes::SensorIdType m_sensor1Id;
    ControlBoardTypes::SensorIdType m_sensor2Id;
    ControlBoardTypes::SensorIdType m_sensor3Id;
    std::string m_beltName;
    BeltNameType m_beltType;
    // The three below are shared with the timer completions: guard's mutex.
    bool m_idle;
    bool m_fullAccordingToSensors;
    bool m_emptyAccordingToSensors;
};

} // namespace exitLogic
} // namespace sco
} // namespace zarn
