#pragma once

#include <atomic>

#include "LibControlBoard/Source/ControlBoardObserverInterface.h"

namespace zarn {
namespace sco {

class ExitLogic;

namespace exitLogic {

class StateMachineInterface;

// The exit logic's observer of the control boards: until the line exists the
// sensor states and the machine configuration go to the module, which starts
// the line from them; afterwards sensor states go to the line.
class ControlBoardObserverInterfaceImplementation : public ControlBoardObserverInterface
{
public:
    explicit ControlBoardObserverInterfaceImplementation(ExitLogic* module);
    ~ControlBoardObserverInterfaceImplementation() override;

    void notifySensorState(const ControlBoardTypes::SensorIdType& sensor,
                           const ControlBoardTypes::SensorStateType& state) override;
    void notifyControlBoardStatus(const ControlBoardTypes::SensorStateType& status) override;
    void notifyMachineConfiguration(const ControlBoardTypes::MachineConfiguration& configuration) override;

    // Not owned; ends the initialising phase.
    void setStateMachineInterface(StateMachineInterface* line);

private:
    ExitLogic* m_module;
    std::atomic<StateMachineInterface*> m_line;
    std::atomic<bool> m_initialising;
};

} // namespace exitLogic
} // namespace sco
} // namespace zarn
