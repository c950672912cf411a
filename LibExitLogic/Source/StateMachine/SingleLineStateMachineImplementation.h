/*
 * The exit line for one top and one bottom pack belt, kept as a LineStateMachineBase subclass that
 * holds its belts through a shared SingleLineBeltManager. The public overrides take the module's
 * and flow logic's commands and the belt machines' callbacks. The private overrides are
 * LineStateMachineBase virtuals, and the private helpers sit next to them. Instances cannot be
 * copied or assigned.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <boost/asio/io_service.hpp>

#include "LibControlBoard/Source/ControlBoardTypes.h"
#include "LibExitLogic/Source/ExitLogicTypes.h"
#include "LibExitLogic/Source/StateMachine/LineStateMachineBase.h"

namespace zarn {
namespace sco {
namespace exitLogic {

// Only held through a shared_ptr below, so a forward declaration is enough in this header.
class SingleLineBeltManager;

// A top belt in front of one bottom belt (exit belt type 1): the two serve
// separately (arm up) or as one long belt (arm down).
class SingleLineStateMachineImplementation : public LineStateMachineBase
{
public:
    // Explicit, so a bare io_service pointer never converts to a line; options falls back to a
    // default-constructed LineOptions.
    explicit SingleLineStateMachineImplementation(boost::asio::io_service* ioService,
                                                const LineOptions& options = LineOptions());
    ~SingleLineStateMachineImplementation() override;
    SingleLineStateMachineImplementation(const SingleLineStateMachineImplementation&) = delete;
    SingleLineStateMachineImplementation& operator=(const SingleLineStateMachineImplementation&) = delete;

    void start() override;
    bool runExit() override;
    bool stopExit() override;
    void notifySensorState(const ControlBoardTypes::SensorIdType& sensor,
                           const ControlBoardTypes::SensorStateType& state) override;
    bool isOkToStartSession(const std::string& receiptId) override;
    void startSession(const std::string& receiptId) override;
    void endSession(bool flag) override;
    bool switchExitBelt() override;
    // Asked by a belt machine before it acts on a run, after the stop generation check.
    bool getActOnRunExitEvent(BeltNameType belt) override;
    void notifyBeltStatus(BeltNameType belt, BeltStatusType status) override;
    void notifyArticleRemoved(BeltNameType belt) override;
    // The belt's role and its control board belt id come separately; the belt machines pass both
    // from their hardware config.
    bool startBelt(BeltNameType belt, ControlBoardTypes::BeltIdType boardBelt) override;
    bool stopBelt(BeltNameType belt, ControlBoardTypes::BeltIdType boardBelt) override;
    void startupDone() override;

    // Static, so it needs no instance.
    static std::string beltNameToString(BeltNameType belt);

private:
    // Private override of the base class's virtual; it takes no statistics or observers, unlike
    // StateMachineInterface::init.
    bool initLine(ConfigurationInterface* configuration, ControlBoardControlInterface* controlBoard,
                  ControlBoardTypes::MachineConfiguration machineConfiguration) override;
    void shutdownBeltManager() override;
    void notifyBeltMode(BeltNameType belt, BeltMode mode) override;
    void notifyInternalRunExit(BeltNameType belt) override;
    void notifyFull(bool otherBeltEmpty) override;
    void notifyTransfer(BeltNameType from, BeltNameType to) override;

    void validateOccupied();
    bool runExitLocked();
    // Builds one belt's BeltHardwareConfig from its role, board belt, two sensor ids and fullSec.
    BeltHardwareConfig beltTimes(BeltNameType belt, ControlBoardTypes::BeltIdType boardBelt,
                                 ControlBoardTypes::SensorIdType sensor1, ControlBoardTypes::SensorIdType sensor2,
                                 int fullSec);
    void restoreCoOperationMode();
    // Maps a belt role to an int, the type of m_bottomMachine.
    int machineOf(BeltNameType belt) const;

    int m_bottomMachine;
    // Shared ownership of the belt manager; shutdownBeltManager is the override that ends it.
    std::shared_ptr<SingleLineBeltManager> m_beltManager;
};

} // namespace exitLogic
} // namespace sco
} // namespace zarn
