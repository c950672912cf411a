#include "LibExitLogic/Source/ControlBoardObserverInterfaceImplementation.h"

namespace zarn {
namespace sco {
namespace exitLogic {

ControlBoardObserverInterfaceImplementation::~ControlBoardObserverInterfaceImplementation() {}

void ControlBoardObserverInterfaceImplementation::notifySensorState(const ControlBoardTypes::SensorIdType&,
                                                                    const ControlBoardTypes::SensorStateType&)
{
}

void ControlBoardObserverInterfaceImplementation::notifyControlBoardStatus(const ControlBoardTypes::SensorStateType&) {}

void ControlBoardObserverInterfaceImplementation::notifyMachineConfiguration(
    const ControlBoardTypes::MachineConfiguration&)
{
}

} // namespace exitLogic
} // namespace sco
} // namespace zarn
