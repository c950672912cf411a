#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/io_service.hpp>

#include "LibControlBoard/Source/ControlBoardTypes.h"
#include "LibExitLogic/Source/ExitLogicTypes.h"
#include "LibExitLogic/Source/StateMachine/BeltManagerBase.h"
#include "LibExitLogic/Source/StateMachine/BeltManagerObserverInterface.h"
#include "LibExitLogic/Source/StateMachine/BeltScheduler.h"
#include "LibExitLogic/Source/StateMachine/LineGate.h"
#include "LibExitLogic/Source/StateMachine/StateMachineInterface.h"

namespace zarn {
namespace sco {
namespace exitLogic {

class ReceiptManager;

// What the single and the dual exit line have in common: the line's lock and
// observers, the belt scheduler, the receipt memory and the start of init.
class LineStateMachineBase : public StateMachineInterface, protected BeltManagerObserverInterface
{
public:
    ~LineStateMachineBase() override;
    LineStateMachineBase(const LineStateMachineBase&) = delete;
    LineStateMachineBase& operator=(const LineStateMachineBase&) = delete;

    // Takes the line's lock, stores the collaborators and hands over to initLine.
    bool init(ConfigurationInterface* configuration, ControlBoardControlInterface* controlBoard,
              ScoStatisticsInterface* statistics, std::vector<ExitLogicObserverInterface*> observers,
              ControlBoardTypes::MachineConfiguration machineConfiguration) override;
    void stop() override;
    void articleHandled() override;
    void error() override;
    void autoResume() override;
    virtual void reportBeltIdle(int, bool);
    StopGeneration stopGeneration() override;
    bool isRunAllowed(StopGeneration generation) override;
    // With an unthreaded scheduler (a test's): runs the queued belt events on
    // the caller's thread, which must not be inside the line.
    void runPendingEvents();

protected:
    LineStateMachineBase(boost::asio::io_service* ioService, const LineOptions& options);

    // The line's own part of init, under the line's lock; sets m_initialized.
    virtual bool initLine(ConfigurationInterface* configuration, ControlBoardControlInterface* controlBoard,
                          ControlBoardTypes::MachineConfiguration machineConfiguration) = 0;
    virtual void shutdownBeltManager() = 0;

    // False before init and after stop: the call is dropped.
    bool usable() const;
    void queue(int machine, const BeltScheduler::EventPtr& event);
    void shutdown();
    // The sensor on or off event for the belt machines, logged as queued.
    static BeltScheduler::EventPtr sensorEvent(const ControlBoardTypes::SensorIdType& sensor,
                                               const ControlBoardTypes::SensorStateType& state);
    // The derived destructor's shutdown: an exception is logged, not thrown.
    void shutdownInDestructor(const char* className);
    // Tells the observers and the statistics which exit belt a session uses.
    void reportSessionExitBelt(ExitLogicTypes::BeltType type, const std::string& customerId,
                               const std::string& receiptId);
    // Runs belt manager work under the line's lock unless the line is stopped.
    BeltManagerBase::LineEntry lineEntry();
    // Inside an entry: a stop of the exit, and the flow's run command that
    // lifts it.
    void markExitStopped();
    void clearExitStopped();
    // Inside an entry: true, and logged, while the exit is marked stopped.
    bool ignoredWhileStopped(const char* run, BeltNameType belt);
    // Closes the receipt sessions of the belts that are empty.
    void endSessionOnEmptyBelts(BeltManagerBase& beltManager);

    LineGate m_gate;
    LineOptions m_options;
    ConfigurationInterface* m_configuration;
    std::unique_ptr<BeltScheduler> m_scheduler;
    int m_topMachine;
    ControlBoardControlInterface* m_controlBoard;
    ScoStatisticsInterface* m_statistics;
    std::shared_ptr<ReceiptManager> m_receiptManager;
    std::atomic<bool> m_occupied;
    std::atomic<bool> m_startupPending;
    boost::asio::io_service* m_ioService;
    ControlBoardTypes::MachineConfiguration m_machineConfiguration;
    bool m_initialized;
    // Under the line's lock.
    StopGeneration m_stopGeneration;
    bool m_exitStopped;
};

} // namespace exitLogic
} // namespace sco
} // namespace zarn
