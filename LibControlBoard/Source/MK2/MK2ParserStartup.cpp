// The sensor map and the start-up configuration of the MKII parser.
#include "LibControlBoard/Source/MK2/MK2Parser.h"

#include <boost/asio/error.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/thread/locks.hpp>

#include "LibLogger/Source/Logger.h"
#include "LibUtilities/Source/IoService.h"

namespace zarn {
namespace sco {

namespace {
const char* const Component = "MKII";

// Returns text for log lines, and "UNKNOWN" for values outside the enum.
const char* stateName(MK2Parser::ConfigurationState_t state)
{
    switch (state)
    {
    case MK2Parser::CONFIGURATION_STATE_START:
        return "CONFIGURATION_STATE_START";
    case MK2Parser::CONFIGURATION_STATE_WAIT_FOR_TIMEOUT:
        return "CONFIGURATION_STATE_WAIT_FOR_TIMEOUT";
    case MK2Parser::CONFIGURATION_STATE_ERROR:
        return "CONFIGURATION_STATE_ERROR";
    case MK2Parser::CONFIGURATION_STATE_WAIT_FOR_SENSOR_STATUS:
        return "CONFIGURATION_STATE_WAIT_FOR_SENSOR_STATUS";
    case MK2Parser::CONFIGURATION_STATE_DONE:
        return "CONFIGURATION_STATE_DONE";
    }
    return "UNKNOWN";
}
} // namespace

void MK2Parser::notifySensorObservers(unsigned char status, int boardId, bool notifyAll)
{
    const IOBox* box = nullptr;
    // Linear search by id. An unknown id logs an error and leaves every memory and every
    // last-state byte untouched.
    for (const IOBox& candidate : IOBox::IOBoxes)
    {
        if (candidate.id == boardId)
        {
            box = &candidate;
            break;
        }
    }
    if (box == nullptr)
    {
        SCO_LOG(Component, ERROR) << "Incoming sensor state data is from undefined boardId: " << boardId;
        return;
    }
    const unsigned char last = m_ioBoxesSensorStateMemories[box->id];
    for (const SensorInfo& sensor : box->sensors)
    {
        // Each sensor's bit is its hardwareId. With hardwareId 3 the mask is 0x08: last 0x01 and
        // status 0x09 differ in that bit, so the sensor is reported.
        const unsigned char mask = static_cast<unsigned char>(1u << sensor.hardwareId);
        // Unchanged bits are skipped unless this is the first call or notifyAll is set. The
        // first-call flag is shared by every box. For VN, the second box's first status is
        // therefore compared with 0, and its sensors that are off go unreported.
        if (!m_firstNotification && !notifyAll && ((last ^ status) & mask) == 0)
        {
            continue;
        }
        const ControlBoardTypes::SensorStateType state =
            (status & mask) != 0 ? ControlBoardTypes::SS_on : ControlBoardTypes::SS_off;
        SCO_LOG(Component, DEBUG) << "Notify connected sensors status change, sensor description: "
                                  << sensor.description << ". Status: "
                                  << (state == ControlBoardTypes::SS_on ? "on" : "off");
        for (ControlBoardObserverInterface* observer : m_observers)
        {
            observer->notifySensorState(sensor.sensorId, state);
        }
        // These two states are what handleFirstValidSensorValues reads to choose the exit type.
        if (sensor.sensorId == ControlBoardTypes::SI_hardware_setting_1)
        {
            m_hardwareSetting1State = state;
        }
        else if (sensor.sensorId == ControlBoardTypes::SI_hardware_setting_2)
        {
            m_hardwareSetting2State = state;
        }
    }
    // Memory and last-state byte change only after every sensor was handled. IOBI_1 writes the
    // board 0 byte, and any other box writes the board 1 byte.
    m_ioBoxesSensorStateMemories[box->id] = status;
    (box->id == IOBox::IOBI_1 ? m_lastBoard0State : m_lastBoard1State) = status;
    m_firstNotification = false;
}

// Replays the stored bytes with notifyAll, so every sensor is reported. Other machine types notify
// nothing.
void MK2Parser::notifyLastSensorState()
{
    boost::lock_guard<boost::recursive_mutex> lock(m_mutex);
    if (m_machineType == "QB")
    {
        notifySensorObservers(m_ioBoxesSensorStateMemories[IOBox::IOBI_1], IOBox::IOBI_1, true);
    }
    else if (m_machineType == "VN")
    {
        notifySensorObservers(m_ioBoxesSensorStateMemories[IOBox::IOBI_1], IOBox::IOBI_1, true);
        notifySensorObservers(m_ioBoxesSensorStateMemories[IOBox::IOBI_2], IOBox::IOBI_2, true);
    }
}

void MK2Parser::armStartupTimer()
{
    // Neither the posted step nor the wait handler holds the parser alive. If the parser is gone,
    // each does nothing.
    std::weak_ptr<MK2Parser> weak = weak_from_this();
    // The chrono count is taken as milliseconds for the posix_time timer.
    const boost::posix_time::time_duration delay =
        boost::posix_time::milliseconds(m_timing.startupQuietPeriod.count());
    IoService::getInstance()->getIoService().post([weak, delay] {
        std::shared_ptr<MK2Parser> self = weak.lock();
        if (!self)
        {
            return;
        }
        boost::lock_guard<boost::recursive_mutex> lock(self->m_mutex);
        // An ERROR_EVENT handled before this posted step ran leaves the timer unarmed.
        if (self->m_configurationState != CONFIGURATION_STATE_WAIT_FOR_TIMEOUT)
        {
            return; // an error came first
        }
        self->m_errorMessageTimeoutTimer->expires_from_now(delay);
        self->m_errorMessageTimeoutTimer->async_wait([weak](const boost::system::error_code& error) {
            std::shared_ptr<MK2Parser> parser = weak.lock();
            if (parser)
            {
                parser->ErrorMessageTimeoutTimerHandler(error);
            }
        });
    });
}

void MK2Parser::cancelStartupTimer()
{
    std::weak_ptr<MK2Parser> weak = weak_from_this();
    // Posted so that the timer is touched only on the I/O service thread. A pending wait then
    // completes with operation_aborted.
    IoService::getInstance()->getIoService().post([weak] {
        std::shared_ptr<MK2Parser> self = weak.lock();
        if (self)
        {
            boost::system::error_code ignored;
            self->m_errorMessageTimeoutTimer->cancel(ignored);
        }
    });
}

void MK2Parser::ErrorMessageTimeoutTimerHandler(const boost::system::error_code& error)
{
    // Aborted and failed waits return before the lock is taken and leave the state unchanged.
    if (error == boost::asio::error::operation_aborted)
    {
        SCO_LOG(Component, DEBUG) << "Timer waiting for any error reported by MkII board aborted";
        return;
    }
    if (error)
    {
        SCO_LOG(Component, ERROR) << "Timer waiting for any error reported by MkII board reports Error";
        return;
    }
    boost::lock_guard<boost::recursive_mutex> lock(m_mutex);
    SCO_LOG(Component, INFO) << "Time has expired waiting for any error reported by MkII board";
    ConfigurationStateMachine(TIMEOUT_EVENT);
}

// Runs with m_mutex held, except when called from the constructor.
void MK2Parser::ConfigurationStateMachine(ConfigurationEvent_t event)
{
    switch (m_configurationState)
    {
    case CONFIGURATION_STATE_START:
        SCO_LOG(Component, TRACE) << "ConfigurationStateMachine initiated";
        // Whatever the event, the state moves from START to WAIT_FOR_TIMEOUT.
        m_configurationState = CONFIGURATION_STATE_WAIT_FOR_TIMEOUT;
        break;
    case CONFIGURATION_STATE_WAIT_FOR_TIMEOUT:
        switch (event)
        {
        case TIMEOUT_EVENT:
            SCO_LOG(Component, TRACE) << "TIMEOUT_EVENT in CONFIGURATION_STATE_WAIT_FOR_TIMEOUT";
            // A status that arrived during the quiet period completes the configuration right
            // away. Otherwise the next status will complete it.
            if (m_sensorStatusReceived)
            {
                SCO_LOG(Component, INFO) << "Valid sensor status containing exit type configuration received";
                handleFirstValidSensorValues();
                m_configurationState = CONFIGURATION_STATE_DONE;
            }
            else
            {
                SCO_LOG(Component, INFO) << "Wait for sensor status containing exit type configuration";
                m_configurationState = CONFIGURATION_STATE_WAIT_FOR_SENSOR_STATUS;
            }
            break;
        case ERROR_EVENT:
            SCO_LOG(Component, TRACE) << "ERROR_EVENT in CONFIGURATION_STATE_WAIT_FOR_TIMEOUT";
            // Any status seen before the error no longer counts.
            m_sensorStatusReceived = false;
            cancelStartupTimer();
            SCO_LOG(Component, INFO) << "Any sensor status received is ignored. Wait for recover from error";
            m_configurationState = CONFIGURATION_STATE_ERROR;
            break;
        case SENSOR_STATUS_EVENT:
            SCO_LOG(Component, TRACE) << "SENSOR_STATUS_EVENT in CONFIGURATION_STATE_WAIT_FOR_TIMEOUT";
            SCO_LOG(Component, INFO) << "Valid sensor status containing exit type configuration received";
            // The status is only recorded. Configuration waits for the timeout, so a later error
            // can still discard it.
            m_sensorStatusReceived = true;
            break;
        // ERROR_RECOVERED_EVENT lands here, because 0x17 and 0xC8 send it in every state.
        default:
            SCO_LOG(Component, WARNING) << "Unexpected Event (" << static_cast<int>(event) << ") in "
                                        << stateName(m_configurationState);
            break;
        }
        break;
    case CONFIGURATION_STATE_ERROR:
        // Only recovery leaves the error state. No timer is armed again, so the first status that
        // is not skipped completes the configuration.
        if (event == ERROR_RECOVERED_EVENT)
        {
            SCO_LOG(Component, TRACE) << "ERROR_RECOVERED_EVENT in CONFIGURATION_STATE_ERROR";
            SCO_LOG(Component, INFO)
                << "Recovered from error, wait for sensor status containing exit type configuration";
            m_sensorStatusReceived = false;
            m_configurationState = CONFIGURATION_STATE_WAIT_FOR_SENSOR_STATUS;
        }
        break;
    case CONFIGURATION_STATE_WAIT_FOR_SENSOR_STATUS:
        if (event == SENSOR_STATUS_EVENT)
        {
            SCO_LOG(Component, TRACE) << "SENSOR_STATUS_EVENT in CONFIGURATION_STATE_WAIT_FOR_SENSOR_STATUS";
            SCO_LOG(Component, INFO) << "Sensor status containing exit type configuration received";
            handleFirstValidSensorValues();
            m_configurationState = CONFIGURATION_STATE_DONE;
        }
        break;
    // DONE is never left, so handleFirstValidSensorValues runs at most once per parser.
    case CONFIGURATION_STATE_DONE:
        break;
    }
}

void MK2Parser::handleFirstValidSensorValues()
{
    using namespace ControlBoardTypes;
    MachineConfiguration configuration;
    // Settings on/on give single line, off/on one belt dual line, and off/off dual line. On/off
    // only logs an error, yet the caller still moves to DONE, so no configuration is ever sent.
    if (m_hardwareSetting1State == SS_on && m_hardwareSetting2State == SS_on)
    {
        configuration.exitBeltType = MachineConfiguration::EB_single_line;
        SCO_LOG(Component, DEBUG) << "Exit type set to: 'single line' according to initial sensor states";
    }
    else if (m_hardwareSetting1State == SS_off && m_hardwareSetting2State == SS_on)
    {
        configuration.exitBeltType = MachineConfiguration::EB_one_belt_dual_line;
        SCO_LOG(Component, DEBUG) << "Exit type set to: 'one belt dual line' according to initial sensor states";
    }
    else if (m_hardwareSetting1State == SS_off && m_hardwareSetting2State == SS_off)
    {
        configuration.exitBeltType = MachineConfiguration::EB_dual_line;
        SCO_LOG(Component, DEBUG) << "Exit type set to: 'dual line' according to initial sensor states";
    }
    else
    {
        SCO_LOG(Component, ERROR)
            << "SensorValues didn't match any exit type, make sure sensors are setup correctly on IO-box";
        return;
    }
    SCO_LOG(Component, DEBUG) << "Set machine direction to: "
                              << (m_machineDirection == -1 ? "undefined" : m_machineDirection == 0 ? "left" : "right");
    configuration.machineDirection = m_machineDirection;
    configuration.additionalExitBeltLength = 0;
    SCO_LOG(Component, DEBUG) << "Notify observers about machine configuration";
    for (ControlBoardObserverInterface* observer : m_observers)
    {
        observer->notifyMachineConfiguration(configuration);
    }
}

} // namespace sco
} // namespace zarn
