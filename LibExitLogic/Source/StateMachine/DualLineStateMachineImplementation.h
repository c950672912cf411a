/*
 * Declares the dual-line exit. The public overrides take line commands, sensor input and session
 * calls, and the private overrides are callbacks from the base and the belt manager. The private
 * helpers hold the lane-choice, handover and type-conversion rules, and the fields keep the lane
 * machine ids, the belt manager and two settings.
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

class DualLineBeltManager;

// A top belt feeding two bottom belts through the divider arm (exit belt
// types 0 and 2): sessions go to a bottom lane, a full lane can hand over to
// the other.
class DualLineStateMachineImplementation : public LineStateMachineBase
{
public:
    explicit DualLineStateMachineImplementation(boost::asio::io_service* ioService,
                                                const LineOptions& options = LineOptions());
    ~DualLineStateMachineImplementation() override;
    // Copying is disabled; initLine hands this object's address to the scheduler and the belt
    // manager.
    DualLineStateMachineImplementation(const DualLineStateMachineImplementation&) = delete;
    DualLineStateMachineImplementation& operator=(const DualLineStateMachineImplementation&) = delete;

    void start() override;
    bool runExit() override;
    bool stopExit() override;
    void notifySensorState(const ControlBoardTypes::SensorIdType& sensor,
                           const ControlBoardTypes::SensorStateType& state) override;
    bool isOkToStartSession(const std::string& receiptId) override;
    void startSession(const std::string& receiptId) override;
    void endSession(bool flag) override;
    bool switchExitBelt() override;
    bool getActOnRunExitEvent(BeltNameType belt) override;
    void notifyBeltStatus(BeltNameType belt, BeltStatusType status) override;
    void notifyArticleRemoved(BeltNameType belt) override;
    bool startBelt(BeltNameType belt, ControlBoardTypes::BeltIdType boardBelt) override;
    bool stopBelt(BeltNameType belt, ControlBoardTypes::BeltIdType boardBelt) override;
    void startupDone() override;

    static std::string beltNameToString(BeltNameType belt);

private:
    // Returns false for an unsupported exit-belt type, leaving the belt manager and machines
    // uncreated.
    bool initLine(ConfigurationInterface* configuration, ControlBoardControlInterface* controlBoard,
                  ControlBoardTypes::MachineConfiguration machineConfiguration) override;
    void shutdownBeltManager() override;
    void notifyBeltMode(BeltNameType belt, BeltMode mode) override;
    void notifyInternalRunExit(BeltNameType belt) override;
    void notifyFull(bool otherBeltEmpty) override;
    void notifyTransfer(BeltNameType from, BeltNameType to) override;

    bool runAllBelts();
    void validateOccupied();
    bool isOkToUseBelt(const BeltNameType& belt, const std::string& receiptId);
    bool allowSwitch(BeltNameType from, BeltNameType to);
    bool BeltNameType2ExitBeltType(BeltNameType belt, ExitLogicTypes::BeltType& type);
    bool BeltStatusType2ExitBeltState(BeltStatusType status, ExitLogicTypes::BeltState& state);
    int machineOf(BeltNameType belt) const;

    // Scheduler machine ids for the lanes, -1 until initLine adds them.
    int m_bottomLeftMachine;
    int m_bottomRightMachine;
    // Null until initLine passes the layout check, which shutdownBeltManager allows for.
    std::shared_ptr<DualLineBeltManager> m_beltManager;
    // True when both lanes share one motor; stopBelt then leaves it running while the other lane
    // runs.
    bool m_oneBelt;
    // From MOVE_DIVIDER_ARM_AT_END_OF_SESSION; read by endSession.
    bool m_moveDividerArmAtEndOfSession;
};

} // namespace exitLogic
} // namespace sco
} // namespace zarn
