/*
 * Turns the MKII board's receive byte stream into parser state, observer notifications and
 * controller callbacks. add appends raw bytes under the mutex. Each parse call first checks that
 * the front byte is followed by its bitwise complement, then lets handleCommand dispatch on that
 * byte and erases as many bytes as the handler reports consumed. Handlers update the last
 * response, the NAK count and the ACK-skip flag, and feed events to the start-up configuration
 * state machine. Repeated critical failures share one deadline that keeps them from being logged
 * as errors again and again.
 */
#include "LibControlBoard/Source/MK2/MK2Parser.h"

#include <sstream>

#include <boost/asio/error.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/thread/locks.hpp>

#include "LibLogger/Source/Logger.h"
#include "LibUtilities/Source/IoService.h"

namespace zarn {
namespace sco {

namespace {
const char* const Component = "MKII";

// "23(0x17)"
std::string codeText(unsigned char code)
{
    std::ostringstream text;
    // std::hex is set on a local stream, so it does not leak into the log line this text is
    // inserted into.
    text << static_cast<unsigned>(code) << "(0x" << std::hex << static_cast<unsigned>(code) << ")";
    return text.str();
}
} // namespace

// Without any sensor notification, setting 1 off and setting 2 on is the pair that
// handleFirstValidSensorValues reads as one belt dual line.
MK2Parser::MK2Parser(const std::vector<ControlBoardObserverInterface*>& observers, const ControlBoardTiming& timing)
    : m_firstNotification(true)
    , m_hardwareSetting1State(ControlBoardTypes::SS_off)
    , m_hardwareSetting2State(ControlBoardTypes::SS_on)
    , m_lastResponse(ack)
    , m_nakCount(0)
    , m_ignoreNextAck(false)
    , m_observers(observers)
    , m_machineErrorWaitEnd()
    , m_lastBoard0State(0)
    , m_lastBoard1State(0)
    , m_machineDirection(MACHINE_DIRECTION_UNDEFINED)
    , m_configurationState(CONFIGURATION_STATE_START)
    , m_sensorStatusReceived(false)
    , m_firstCommand(true)
    , m_skipNextSensorStatus(false)
    , m_errorMessageTimeoutTimer(std::make_shared<boost::asio::deadline_timer>(IoService::getInstance()->getIoService()))
    , m_timing(timing)
{
    // Every box starts with a remembered status of 0, so notifySensorObservers always has a
    // previous byte to compare against.
    for (const IOBox& box : IOBox::IOBoxes)
    {
        m_ioBoxesSensorStateMemories[box.id] = 0;
    }
    // This only moves the state to WAIT_FOR_TIMEOUT. The timer is armed on the first command,
    // because weak_from_this is still empty inside the constructor.
    ConfigurationStateMachine(START_EVENT);
}

MK2Parser::~MK2Parser()
{
    // Everything is caught so that the destructor never throws, even if posting to the I/O service
    // fails.
    try
    {
        m_receiveBuffer.clear();
        m_observers.clear();
        // The timer is cancelled and released on its own thread; a handler still
        // queued finds the parser gone and does nothing.
        std::shared_ptr<boost::asio::deadline_timer> timer = std::move(m_errorMessageTimeoutTimer);
        IoService::getInstance()->getIoService().post([timer] {
            boost::system::error_code ignored;
            timer->cancel(ignored);
        });
    }
    catch (...)
    {
    }
}

// count is clamped to the vector's size. A count of 10 with 4 bytes appends 4, and a count of 0
// appends nothing.
void MK2Parser::add(const std::vector<unsigned char>& bytes, const unsigned& count)
{
    boost::lock_guard<boost::recursive_mutex> lock(m_mutex);
    const std::size_t n = std::min<std::size_t>(count, bytes.size());
    m_receiveBuffer.insert(m_receiveBuffer.end(), bytes.begin(), bytes.begin() + n);
}

bool MK2Parser::parse()
{
    boost::lock_guard<boost::recursive_mutex> lock(m_mutex);
    // Even the shortest message, a code and its complement, needs 2 bytes. true tells the caller
    // to wait for more input.
    if (m_receiveBuffer.size() < 2)
    {
        return true;
    }
    // Dropping a single byte and returning false lets the caller retry at the next offset. For
    // 0x00 0x06 0xF9, the 0x00 goes and 0x06 0xF9 then parses as an ACK.
    if (!validateValue(0))
    {
        SCO_LOG(Component, DEBUG) << "Failed validating command. Probably out of sync, skip first byte";
        m_receiveBuffer.erase(m_receiveBuffer.begin());
        return false;
    }
    // The handler returns 0 for an incomplete message. The clamp keeps the erase inside the
    // buffer. Returning false on progress makes the caller loop.
    const std::size_t consumed = std::min(handleCommand(), m_receiveBuffer.size());
    m_receiveBuffer.erase(m_receiveBuffer.begin(), m_receiveBuffer.begin() + consumed);
    return consumed == 0;
}

// Atomic, so it is read without the mutex.
ControlBoardResponseStatusType MK2Parser::getLastResponse() const
{
    return m_lastResponse;
}

void MK2Parser::setMachineType(const std::string& machineType)
{
    boost::lock_guard<boost::recursive_mutex> lock(m_mutex);
    m_machineType = machineType;
}

void MK2Parser::setMachineDirection(const MachineDirectionType& direction)
{
    boost::lock_guard<boost::recursive_mutex> lock(m_mutex);
    m_machineDirection = direction;
}

void MK2Parser::setControllerCallbackFunction(const ControllerCallback& callback)
{
    boost::lock_guard<boost::recursive_mutex> lock(m_mutex);
    m_controllerCallback = callback;
}

void MK2Parser::removeAllSensorObservers()
{
    boost::lock_guard<boost::recursive_mutex> lock(m_mutex);
    m_observers.clear();
}

// Written by notifySensorObservers under the mutex; the atomic lets this read skip the lock.
unsigned char MK2Parser::getLastBoard0SensorState() const
{
    return m_lastBoard0State;
}

unsigned char MK2Parser::getLastBoard1SensorState() const
{
    return m_lastBoard1State;
}

MK2Parser::ConfigurationState_t MK2Parser::getConfigurationState() const
{
    boost::lock_guard<boost::recursive_mutex> lock(m_mutex);
    return m_configurationState;
}

void MK2Parser::stopMachineErrorWait()
{
    boost::lock_guard<boost::recursive_mutex> lock(m_mutex);
    // Resetting the deadline makes the next critical failure log at ERROR again.
    endMachineErrorWait();
}

// A buffer too short for the pair fails silently. A complete pair must hold a value and its
// complement, for example 0x17 followed by 0xE8.
bool MK2Parser::validateValue(unsigned offset)
{
    if (m_receiveBuffer.size() < offset + 2)
    {
        return false;
    }
    const unsigned char value = m_receiveBuffer[offset];
    const unsigned char complement = m_receiveBuffer[offset + 1];
    if (value == static_cast<unsigned char>(complement ^ 0xFF))
    {
        return true;
    }
    SCO_LOG(Component, WARNING) << "Incorrect data from MKII control board: " << static_cast<unsigned>(value) << " "
                                << static_cast<unsigned>(complement) << "(0x" << std::hex
                                << static_cast<unsigned>(value) << " 0x" << static_cast<unsigned>(complement) << ")";
    return false;
}

void MK2Parser::callback(ControllerCallbackCommand::CommandType command)
{
    // With no callback set, commands are simply dropped.
    if (m_controllerCallback)
    {
        m_controllerCallback(command);
    }
}

void MK2Parser::notifyControlBoardStatus(bool ok)
{
    const ControlBoardTypes::SensorStateType state = ok ? ControlBoardTypes::SS_on : ControlBoardTypes::SS_off;
    for (ControlBoardObserverInterface* observer : m_observers)
    {
        observer->notifyControlBoardStatus(state);
    }
}

std::size_t MK2Parser::handleCommand()
{
    // The board's first message starts the start-up quiet period.
    if (m_firstCommand)
    {
        m_firstCommand = false;
        armStartupTimer();
    }
    // Each fixed message is the code and its complement, 2 bytes. In the default case only the
    // code byte is skipped, so the complement then goes through validation on its own.
    const unsigned char code = m_receiveBuffer[0];
    switch (code)
    {
    case 0x06:
        SCO_LOG(Component, TRACE) << "MKII ACK";
        // criticalFailure sets this flag. The first ACK after a failure keeps the failure
        // response, and only the second one restores ack. ACK_RECEIVED is sent either way.
        if (m_ignoreNextAck)
        {
            m_ignoreNextAck = false;
        }
        else if (m_lastResponse != ack)
        {
            SCO_LOG(Component, TRACE) << "Reset error state";
            m_lastResponse = ack;
            m_nakCount = 0;
        }
        callback(ControllerCallbackCommand::ACK_RECEIVED);
        return 2;
    case 0x0E:
        SCO_LOG(Component, INFO) << "Restart machine after finger guard " << codeText(code);
        // ERROR_RECOVERED_EVENT acts only in the error state. The next sensor status is skipped,
        // and that status then sends no SENSOR_STATUS_EVENT.
        ConfigurationStateMachine(ERROR_RECOVERED_EVENT);
        m_skipNextSensorStatus = true;
        callback(ControllerCallbackCommand::RESTART_MACHINE);
        return 2;
    case 0x12:
        criticalFailure(code, sensor_error);
        return 2;
    case 0x13:
        SCO_LOG(Component, WARNING) << "Previous command sent is unknown by MkII" << codeText(code);
        return 2;
    case 0x15:
        // The first three NAKs only count 0 to 3, and from the fourth on the response becomes nak.
        // The count is reset only by an ACK that clears a response other than ack.
        if (m_nakCount > 2)
        {
            SCO_LOG(Component, INFO) << "MKII NAK - Resend";
            m_lastResponse = nak;
        }
        else
        {
            ++m_nakCount;
        }
        return 2;
    case 0x16:
        criticalFailure(code, machine_off);
        return 2;
    case 0x17:
        ConfigurationStateMachine(ERROR_RECOVERED_EVENT);
        // Clearing the deadline makes the next failure log at ERROR again.
        endMachineErrorWait();
        SCO_LOG(Component, INFO) << "Machine is now ON " << codeText(code);
        m_lastResponse = machine_on;
        notifyControlBoardStatus(true);
        m_skipNextSensorStatus = true;
        callback(ControllerCallbackCommand::MACHINE_ON);
        return 2;
    case 0x18:
        criticalFailure(code, finger_guard);
        return 2;
    case 0x19:
        SCO_LOG(Component, INFO) << "The board is in Test Mode " << codeText(code);
        return 2;
    case 0x1C:
        // Returns 0 while the data bytes are incomplete.
        return handleSensorStatus();
    case 0xC8:
        SCO_LOG(Component, INFO) << "24 VDC is now OK " << codeText(code);
        m_lastResponse = V24_ok;
        callback(ControllerCallbackCommand::VOLTAGE_24V_OK);
        ConfigurationStateMachine(ERROR_RECOVERED_EVENT);
        notifyControlBoardStatus(true);
        return 2;
    case 0xC9:
        criticalFailure(code, V24_error);
        return 2;
    case 0xD2:
    case 0xD3:
    case 0xD4:
        SCO_LOG(Component, INFO) << "Mode of MkII: " << codeText(code);
        return 2;
    case 0xFE:
        return handleFirmwareVersion();
    default:
        SCO_LOG(Component, WARNING) << "Unknown command from MKII: " << codeText(code) << " skip byte";
        return 1;
    }
}

void MK2Parser::criticalFailure(unsigned char code, ControlBoardResponseStatusType status)
{
    // The event goes first, so a start-up timer still waiting is cancelled.
    ConfigurationStateMachine(ERROR_EVENT);
    // A failure within the wait of the one before is not logged as an error
    // again. The wait is a deadline: a board that repeats its failures costs
    // no thread per failure.
    const auto now = std::chrono::steady_clock::now();
    // With a wait of W, failures at t and t+W/2 log only once. The second failure pushes the
    // deadline to t+1.5W.
    if (now >= m_machineErrorWaitEnd)
    {
        SCO_LOG(Component, ERROR) << "Critical failure on MKII: " << codeText(code);
    }
    m_machineErrorWaitEnd = now + m_timing.machineErrorWait;
    m_ignoreNextAck = true;
    m_lastResponse = status;
    // Only the sensor error 0x12 sends SENSOR_PROBLEM.
    if (code == 0x12)
    {
        callback(ControllerCallbackCommand::SENSOR_PROBLEM);
    }
    notifyControlBoardStatus(false);
}

void MK2Parser::endMachineErrorWait()
{
    // A default time_point is the clock's epoch, earlier than any now.
    m_machineErrorWaitEnd = std::chrono::steady_clock::time_point();
}

std::size_t MK2Parser::handleSensorStatus()
{
    std::size_t length = 0;
    // QB carries one data pair after the code pair, 4 bytes in all; VN carries two pairs, 6 bytes.
    // An unknown type consumes only the code pair, and its data bytes go through
    // resynchronisation.
    if (m_machineType == "QB")
    {
        length = 4;
    }
    else if (m_machineType == "VN")
    {
        length = 6;
    }
    else
    {
        SCO_LOG(Component, WARNING) << "Sensor status message NOT implemented for Machine Type: " << m_machineType;
        return 2;
    }
    if (m_receiveBuffer.size() < length)
    {
        return 0;
    }
    // A damaged data pair discards the whole message without notifying anyone.
    if (!validateValue(2) || (length == 6 && !validateValue(4)))
    {
        return length;
    }
    const unsigned char first = m_receiveBuffer[2];
    if (m_skipNextSensorStatus)
    {
        m_skipNextSensorStatus = false;
        SCO_LOG(Component, TRACE) << "Skip MKII Sensor status: " << static_cast<unsigned>(first) << "(0x" << std::hex
                                  << static_cast<unsigned>(first)
                                  << ") since it it NOT valid after Reset or EmergencyStop";
        return length;
    }
    if (length == 4)
    {
        SCO_LOG(Component, TRACE) << "MKII Sensor status: " << codeText(first);
        notifySensorObservers(first, IOBox::IOBI_1, false);
    }
    else
    {
        const unsigned char second = m_receiveBuffer[4];
        SCO_LOG(Component, TRACE) << "MKII board0 Sensor status: " << codeText(first);
        SCO_LOG(Component, TRACE) << "MKII board1 Sensor status: " << codeText(second);
        notifySensorObservers(first, IOBox::IOBI_1, false);
        notifySensorObservers(second, IOBox::IOBI_2, false);
    }
    // The event follows the notifications, so the hardware-setting states are already updated when
    // handleFirstValidSensorValues may read them.
    ConfigurationStateMachine(SENSOR_STATUS_EVENT);
    return length;
}

std::size_t MK2Parser::handleFirmwareVersion()
{
    // The message is a code pair plus three character pairs, 8 bytes. Any bad pair discards all 8.
    if (m_receiveBuffer.size() < 8)
    {
        return 0;
    }
    for (unsigned offset : {2u, 4u, 6u})
    {
        if (!validateValue(offset))
        {
            return 8;
        }
    }
    SCO_LOG(Component, INFO) << "MkII SW Version: " << static_cast<char>(m_receiveBuffer[2])
                             << static_cast<char>(m_receiveBuffer[4]) << static_cast<char>(m_receiveBuffer[6]);
    return 8;
}

} // namespace sco
} // namespace zarn
