#pragma once

#include <string>
#include <vector>

#include "LibControlBoard/Source/ControlBoardTypes.h"
#include "LibExitLogic/Source/StateMachine/BeltTypes.h"

namespace zarn {
namespace sco {

class ConfigurationInterface;
class ControlBoardControlInterface;
class ExitLogicObserverInterface;
class ScoStatisticsInterface;

namespace exitLogic {

// One exit line (dual or single): commands from the module and the flow logic,
// and the callbacks of its belt machines.
class StateMachineInterface
{
public:
    virtual ~StateMachineInterface() {}

    // False when the line cannot run with this machine configuration.
    virtual bool init(ConfigurationInterface* configuration, ControlBoardControlInterface* controlBoard,
                      ScoStatisticsInterface* statistics, std::vector<ExitLogicObserverInterface*> observers,
                      ControlBoardTypes::MachineConfiguration machineConfiguration) = 0;
    // Start-up done: the belt machines are told once the initial sensors are in.
    virtual void start() = 0;
    // Forgets the observers and ends the belt machines and workers; every later
    // command is dropped.
    virtual void stop() = 0;
    virtual bool runExit() = 0;
    virtual bool stopExit() = 0;
    virtual void notifySensorState(const ControlBoardTypes::SensorIdType& sensor,
                                   const ControlBoardTypes::SensorStateType& state) = 0;
    virtual void articleHandled() = 0;
    virtual void error() = 0;
    virtual void autoResume() = 0;
    virtual bool isOkToStartSession(const std::string& receiptId) = 0;
    virtual void startSession(const std::string& receiptId) = 0;
    virtual void endSession(bool flag) = 0;
    virtual bool switchExitBelt() = 0;

    // Callbacks of the belt machines, on the line's scheduler thread (the
    // status reports also on the timer thread).
    virtual bool getActOnRunExitEvent(BeltNameType belt) = 0;
    // The exit's stop count. A stop also marks the exit stopped until the
    // flow's next run command.
    virtual StopGeneration stopGeneration() = 0;
    // Whether a run asked for in this stop generation may start a belt: no
    // stop since, and no stop waiting for the flow's next run command.
    virtual bool isRunAllowed(StopGeneration generation) = 0;
    virtual void notifyBeltStatus(BeltNameType belt, BeltStatusType status) = 0;
    virtual void notifyArticleRemoved(BeltNameType belt) = 0;
    virtual bool startBelt(BeltNameType belt, ControlBoardTypes::BeltIdType boardBelt) = 0;
    virtual bool stopBelt(BeltNameType belt, ControlBoardTypes::BeltIdType boardBelt) = 0;
    virtual void startupDone() = 0;
};

} // namespace exitLogic
} // namespace sco
} // namespace zarn
