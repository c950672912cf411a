#pragma once

#include "LibControlBoard/Source/ControlBoardObserverInterface.h"

namespace zarn {
namespace sco {
namespace exitLogic {

// The exit logic's observer of the control boards: sensor states, board
// status and the machine configuration. No belt line exists yet, so the
// reports go nowhere.
class ControlBoardObserverInterfaceImplementation : public ControlBoardObserverInterface
{
public:
    ~ControlBoardObserverInterfaceImplementation() override;

    void notifySensorState(const ControlBoardTypes::SensorIdType& sensor,
                           const ControlBoardTypes::SensorStateType& state) override;
    void notifyControlBoardStatus(const ControlBoardTypes::SensorStateType& status) override;
    void notifyMachineConfiguration(const ControlBoardTypes::MachineConfiguration& configuration) override;
};

} // namespace exitLogic
} // namespace sco
} // namespace zarn
