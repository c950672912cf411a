#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/io_service.hpp>

#include "LibControlBoard/Source/ControlBoardTypes.h"
#include "LibExitLogic/Source/ExitLogicTypes.h"
#include "LibExitLogic/Source/StateMachine/BeltManagerObserverInterface.h"
#include "LibExitLogic/Source/StateMachine/BeltScheduler.h"
#include "LibExitLogic/Source/StateMachine/LineGate.h"
#include "LibExitLogic/Source/StateMachine/StateMachineInterface.h"

namespace zarn {
namespace sco {
namespace exitLogic {

class BeltScheduler;
class SingleLineBeltManager;
class ReceiptManager;

// A top belt in front of one bottom belt (exit belt type 1): the two serve
// separately (arm up) or as one long belt (arm down).
class SingleLineStateMachineImplementation : public StateMachineInterface, private BeltManagerObserverInterface
{
public:
    explicit SingleLineStateMachineImplementation(boost::asio::io_service* ioService,
                                                const LineOptions& options = LineOptions());
    ~SingleLineStateMachineImplementation() override;
    SingleLineStateMachineImplementation(const SingleLineStateMachineImplementation&) = delete;
    SingleLineStateMachineImplementation& operator=(const SingleLineStateMachineImplementation&) = delete;

    bool init(ConfigurationInterface* configuration, ControlBoardControlInterface* controlBoard,
              ScoStatisticsInterface* statistics, std::vector<ExitLogicObserverInterface*> observers,
              ControlBoardTypes::MachineConfiguration machineConfiguration) override;
    void start() override;
    void stop() override;
    bool runExit() override;
    bool stopExit() override;
    void notifySensorState(const ControlBoardTypes::SensorIdType& sensor,
                           const ControlBoardTypes::SensorStateType& state) override;
    void articleHandled() override;
    void error() override;
    void autoResume() override;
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
    virtual void reportBeltIdle(int, bool);

    static std::string beltNameToString(BeltNameType belt);

private:
    void notifyBeltMode(BeltNameType belt, BeltMode mode) override;
    void notifyInternalRunExit(BeltNameType belt) override;
    void notifyFull(bool otherBeltEmpty) override;
    void notifyTransfer(BeltNameType from, BeltNameType to) override;

    void validateOccupied();
    bool runExitLocked();
    BeltHardwareConfig beltTimes(BeltNameType belt, ControlBoardTypes::BeltIdType boardBelt,
                                 ControlBoardTypes::SensorIdType sensor1, ControlBoardTypes::SensorIdType sensor2,
                                 int fullSec);
    void restoreCoOperationMode();
    // False before init and after stop: the call is dropped.
    bool usable() const;
    int machineOf(BeltNameType belt) const;
    void queue(int machine, const BeltScheduler::EventPtr& event);
    void shutdown();

    LineGate m_gate;
    LineOptions m_options;
    ConfigurationInterface* m_configuration;
    std::unique_ptr<BeltScheduler> m_scheduler;
    int m_bottomMachine;
    int m_topMachine;
    ControlBoardControlInterface* m_controlBoard;
    ScoStatisticsInterface* m_statistics;
    std::shared_ptr<SingleLineBeltManager> m_beltManager;
    std::shared_ptr<ReceiptManager> m_receiptManager;
    std::atomic<bool> m_occupied;
    std::atomic<bool> m_startupPending;
    boost::asio::io_service* m_ioService;
    ControlBoardTypes::MachineConfiguration m_machineConfiguration;
    bool m_initialized;
};

} // namespace exitLogic
} // namespace sco
} // namespace zarn
