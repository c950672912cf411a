#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/asio/io_service.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/date_time/posix_time/posix_time_duration.hpp>
#include <boost/thread/thread.hpp>

#include "LibControlBoard/Source/ControlBoardTypes.h"
#include "LibExitLogic/Source/ControlBoardObserverInterfaceImplementation.h"
#include "LibExitLogic/Source/ExitLogicController.h"
#include "LibExitLogic/Source/StateMachine/LineGate.h"
#include "LibInterfaces/Source/Module.h"

namespace zarn {
namespace sco {

class ConfigurationInterface;
class ControlBoardControlInterface;
class ExitLogicObserverInterface;
class ScoStatisticsInterface;

namespace exitLogic {
class StateMachineInterface;
}

// The exit-logic module of the Quobel model, registered as "ExitLogic": the
// pack belts and the divider arm at the exit. It starts its line itself once
// the control board has reported the six exit sensors and the machine
// configuration.
class ExitLogic : public Module
{
public:
    // Test seams; the defaults are those of the station.
    struct Options
    {
        exitLogic::LineOptions line;
        // Between the initial sensor states and the line's start.
        boost::posix_time::time_duration startupWait = boost::posix_time::seconds(4);
    };

    ExitLogic();
    explicit ExitLogic(const Options& options);
    ~ExitLogic() override;
    ExitLogic(const ExitLogic&) = delete;
    ExitLogic& operator=(const ExitLogic&) = delete;

    static const std::string& name();
    const std::string& getName() const override;
    using Module::init;
    bool init() override;
    void start() override;
    // Forgets the interfaces and observers, ends the line's machines and
    // workers and the I/O thread (after the receipt writes requested so far).
    void stop() override;

    // The getters' objects live as long as the module.
    virtual ExitLogicControlInterface* getExitLogicControlInterface();
    // Not owned, like every pointer handed in below.
    virtual void setControlBoardControlInterface(ControlBoardControlInterface* controlBoard);
    // To be registered with the control board.
    virtual ControlBoardObserverInterface* getControlBoardObserverInterface();
    // Kept and called in the order added.
    virtual void addExitLogicObserver(ExitLogicObserverInterface* observer);
    virtual void setConfigurationInterface(ConfigurationInterface* configuration);
    virtual void setScoStatisticsInterface(ScoStatisticsInterface* statistics);

    // The initial-settings protocol, from the control-board observer.
    void notifySensorState(const ControlBoardTypes::SensorIdType& sensor,
                           const ControlBoardTypes::SensorStateType& state);
    void handleMachineConfiguration(const ControlBoardTypes::MachineConfiguration& configuration);
    // Whether states of the sensors 0 to 5 are in.
    bool validateInitialSensorValues();
    // The initiation work, on the I/O thread.
    void initalSettingsReceived();

private:
    void ioThread();
    void postInitiation();
    void startLine(const boost::system::error_code& error);

    Options m_options;
    std::unique_ptr<exitLogic::StateMachineInterface> m_line;
    exitLogic::ExitLogicController m_controller;
    ControlBoardControlInterface* m_controlBoard;
    std::vector<ExitLogicObserverInterface*> m_observers;
    ConfigurationInterface* m_configurationInterface;
    ScoStatisticsInterface* m_statistics;
    bool m_ownsStatistics;
    // Guards the start-up data, the interfaces and the observer list.
    std::mutex m_lock;
    bool m_initialising;
    std::shared_ptr<ControlBoardTypes::MachineConfiguration> m_machineConfiguration;
    boost::asio::io_service m_ioService;
    // From the initial sensor states to the line's start; on the I/O thread.
    boost::asio::steady_timer m_startupTimer;
    exitLogic::ControlBoardObserverInterfaceImplementation m_controlBoardObserver;
    std::unique_ptr<boost::asio::io_service::work> m_work;
    boost::thread m_ioThread;
    std::map<ControlBoardTypes::SensorIdType, ControlBoardTypes::SensorStateType> m_initialSensorStates;
    // Held while the line is created, handed over, started or stopped.
    std::mutex m_lineMutex;
    std::mutex m_stopMutex;
    bool m_stopping;
    bool m_stopped;
};

} // namespace sco
} // namespace zarn
