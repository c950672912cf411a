/*
 * Routes the control boards' reports for the exit logic. Sensor states go to the ExitLogic module
 * until setStateMachineInterface is called, and to the line after that. Machine configurations
 * always go to the module, and control board status reports are dropped. The line pointer and the
 * phase flag are atomics, so reports read them without a lock.
 */
#include "LibExitLogic/Source/ControlBoardObserverInterfaceImplementation.h"

#include "LibExitLogic/Source/ExitLogic.h"
#include "LibExitLogic/Source/StateMachine/StateMachineInterface.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace exitLogic {

ControlBoardObserverInterfaceImplementation::ControlBoardObserverInterfaceImplementation(ExitLogic* module)
    : m_module(module), m_line(nullptr), m_initialising(true)
{
}

ControlBoardObserverInterfaceImplementation::~ControlBoardObserverInterfaceImplementation() {}

void ControlBoardObserverInterfaceImplementation::setStateMachineInterface(StateMachineInterface* line)
{
    m_line = line;
    m_initialising = false;
}

void ControlBoardObserverInterfaceImplementation::notifySensorState(const ControlBoardTypes::SensorIdType& sensor,
                                                                    const ControlBoardTypes::SensorStateType& state)
{
    SCO_LOG("ExitLogic", TRACE) << "New sensor status for sensor " << static_cast<int>(sensor) << ": "
                                << (state == ControlBoardTypes::SS_on ? "ON" : "OFF");
    // Loaded once, so the pointer that is checked is the one that gets called. A null line set
    // after the phase ended, as the ExitLogic destructor does, sends reports back to the module.
    StateMachineInterface* line = m_line.load();
    if (m_initialising || line == nullptr)
    {
        // The module passes it on itself when the line took over meanwhile.
        m_module->notifySensorState(sensor, state);
    }
    else
    {
        line->notifySensorState(sensor, state);
    }
}

void ControlBoardObserverInterfaceImplementation::notifyControlBoardStatus(const ControlBoardTypes::SensorStateType&)
{
}

void ControlBoardObserverInterfaceImplementation::notifyMachineConfiguration(
    const ControlBoardTypes::MachineConfiguration& configuration)
{
    // The module keeps only the first configuration and ignores it once initiation has begun.
    m_module->handleMachineConfiguration(configuration);
}

} // namespace exitLogic
} // namespace sco
} // namespace zarn
