#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/deadline_timer.hpp>
#include <boost/function.hpp>
#include <boost/system/error_code.hpp>
#include <boost/thread/recursive_mutex.hpp>
#include <boost/thread/thread.hpp>

#include "LibControlBoard/Source/ControlBoardObserverInterface.h"
#include "LibControlBoard/Source/ControlBoardTiming.h"
#include "LibControlBoard/Source/ControlBoardTypes.h"
#include "LibControlBoard/Source/MK2/ControllerCallbackCommand.h"
#include "LibControlBoard/Source/MK2/IOBox.h"

namespace zarn {
namespace sco {

// The receive side of the MKII protocol: finds the messages in the byte stream
// (every byte followed by its complement), re-synchronises on damaged input,
// keeps the board's last response, reports sensors and the board status to the
// observers, follows the start-up configuration and calls its driver back.
//
// Hold it through a shared pointer: its timer handler keeps only a weak one.
// Every step (parse, the timer, re-notification) runs under one mutex, which
// the thread reporting to the observers holds; the status-byte getters do not
// take it.
class MK2Parser : public std::enable_shared_from_this<MK2Parser>
{
public:
    typedef boost::function<void(ControllerCallbackCommand::CommandType)> ControllerCallback;

    enum ConfigurationEvent_t : int32_t
    {
        START_EVENT = 0,
        TIMEOUT_EVENT = 1,
        ERROR_EVENT = 2,
        ERROR_RECOVERED_EVENT = 3,
        SENSOR_STATUS_EVENT = 4
    };

    enum ConfigurationState_t : int32_t
    {
        CONFIGURATION_STATE_START = 0,
        CONFIGURATION_STATE_WAIT_FOR_TIMEOUT = 1,
        CONFIGURATION_STATE_ERROR = 2,
        CONFIGURATION_STATE_WAIT_FOR_SENSOR_STATUS = 3,
        CONFIGURATION_STATE_DONE = 4
    };

    explicit MK2Parser(const std::vector<ControlBoardObserverInterface*>& observers,
                       const ControlBoardTiming& timing = ControlBoardTiming());
    virtual ~MK2Parser();
    MK2Parser(const MK2Parser&) = delete;
    MK2Parser& operator=(const MK2Parser&) = delete;

    void add(const std::vector<unsigned char>& bytes, const unsigned& count);
    // One step: true when nothing more can be done until more bytes arrive.
    bool parse();
    ControlBoardResponseStatusType getLastResponse() const;
    void setMachineType(const std::string& machineType);
    void setMachineDirection(const MachineDirectionType& direction);
    void setControllerCallbackFunction(const ControllerCallback& callback);
    void removeAllSensorObservers();

    void notifyLastSensorState();
    unsigned char getLastBoard0SensorState() const;
    unsigned char getLastBoard1SensorState() const;

    // Ends a running machine-error wait at once.
    void stopMachineErrorWait();

    ConfigurationState_t getConfigurationState() const;

private:
    std::size_t handleCommand();
    bool validateValue(unsigned offset);
    void notifyControlBoardStatus(bool ok);
    void criticalFailure(unsigned char code, ControlBoardResponseStatusType status);
    void endMachineErrorWait();
    void callback(ControllerCallbackCommand::CommandType command);
    std::size_t handleSensorStatus();
    std::size_t handleFirmwareVersion();

    // Sensor map.
    void notifySensorObservers(unsigned char status, int boardId, bool notifyAll);

    // Start-up configuration.
    void ConfigurationStateMachine(ConfigurationEvent_t event);
    void ErrorMessageTimeoutTimerHandler(const boost::system::error_code& error);
    void handleFirstValidSensorValues();
    void armStartupTimer();
    void cancelStartupTimer();

    mutable boost::recursive_mutex m_mutex;
    std::vector<unsigned char> m_receiveBuffer;
    std::string m_machineType;
    bool m_firstNotification;
    ControlBoardTypes::SensorStateType m_hardwareSetting1State;
    ControlBoardTypes::SensorStateType m_hardwareSetting2State;
    ControllerCallback m_controllerCallback;
    std::atomic<ControlBoardResponseStatusType> m_lastResponse;
    int32_t m_nakCount;
    bool m_ignoreNextAck;
    std::vector<ControlBoardObserverInterface*> m_observers;
    std::chrono::steady_clock::time_point m_machineErrorWaitEnd; // under m_mutex
    std::map<IOBox::IdType, unsigned char> m_ioBoxesSensorStateMemories;
    std::atomic<unsigned char> m_lastBoard0State;
    std::atomic<unsigned char> m_lastBoard1State;
    int32_t m_machineDirection;
    ConfigurationState_t m_configurationState;
    bool m_sensorStatusReceived;
    bool m_firstCommand;
    bool m_skipNextSensorStatus;
    // Lives on the process-wide I/O service; armed and cancelled only there.
    std::shared_ptr<boost::asio::deadline_timer> m_errorMessageTimeoutTimer;
    const ControlBoardTiming m_timing;
};

} // namespace sco
} // namespace zarn
