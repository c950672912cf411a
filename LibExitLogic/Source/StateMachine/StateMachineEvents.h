#pragma once

#include <boost/statechart/event.hpp>

#include "LibControlBoard/Source/ControlBoardTypes.h"
#include "LibExitLogic/Source/StateMachine/BeltTypes.h"

namespace zarn {
namespace sco {
namespace exitLogic {

// Events of the belt machines. Queued ones come from the line and the timers;
// posted ones from the states themselves.
// Every run carries the stop generation it was asked for in.
struct RunExitEvent : boost::statechart::event<RunExitEvent>
{
    explicit RunExitEvent(StopGeneration generation, bool delayed = false)
        : stopGeneration(generation), delayed(delayed)
    {
    }
    StopGeneration stopGeneration;
    // Queued by the belt's sync timer: the end of a delayed run's wait.
    bool delayed;
};

// A run that is to start one sync time later.
struct DelayedRunExitEvent : boost::statechart::event<DelayedRunExitEvent>
{
    explicit DelayedRunExitEvent(StopGeneration generation, bool onlyIfCut = false)
        : stopGeneration(generation), onlyIfCut(onlyIfCut)
    {
    }
    StopGeneration stopGeneration;
    // Only for a belt that a stop of the exit cut while it ran.
    bool onlyIfCut;
};

// A run the belt manager asks for.
struct InternalRunExitEvent : boost::statechart::event<InternalRunExitEvent>
{
    explicit InternalRunExitEvent(StopGeneration generation) : stopGeneration(generation) {}
    StopGeneration stopGeneration;
};

struct EnterArticleEvent : boost::statechart::event<EnterArticleEvent>
{
};

struct EnterTransportEvent : boost::statechart::event<EnterTransportEvent>
{
};

struct SensorOnEvent : boost::statechart::event<SensorOnEvent>
{
    explicit SensorOnEvent(ControlBoardTypes::SensorIdType id) : sensorId(id) {}
    ControlBoardTypes::SensorIdType sensorId;
};

struct SensorOffEvent : boost::statechart::event<SensorOffEvent>
{
    explicit SensorOffEvent(ControlBoardTypes::SensorIdType id) : sensorId(id) {}
    ControlBoardTypes::SensorIdType sensorId;
};

// The belt-end sensor went off and the idle state has acted on it.
struct ProcessedSensorOffEvent : boost::statechart::event<ProcessedSensorOffEvent>
{
    explicit ProcessedSensorOffEvent(ControlBoardTypes::SensorIdType id) : sensorId(id) {}
    ControlBoardTypes::SensorIdType sensorId;
};

struct StopExitEvent : boost::statechart::event<StopExitEvent>
{
};

struct StartupDoneEvent : boost::statechart::event<StartupDoneEvent>
{
};

// A run timer expired; it carries nothing that tells which wait.
struct TimerEvent : boost::statechart::event<TimerEvent>
{
};

struct IdleEvent : boost::statechart::event<IdleEvent>
{
    explicit IdleEvent(bool isIdle) : idle(isIdle) {}
    bool idle;
};

} // namespace exitLogic
} // namespace sco
} // namespace zarn
