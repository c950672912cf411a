/*
 * Turns decoded control board replies into board state and observer calls. Most handle methods
 * read the board's control target once, look up that target's row in a static table that maps
 * hardware ids to sensors, outputs, belts, power controls or overload descriptions, and notify
 * every observer only when something matched. The machine configuration reply is what settles the
 * target and the log name. Sensor levels and the overloaded motor list are shared with the board
 * under their own mutexes, released before observers are called. A worker owns a timer that clears
 * the overloaded motor list once overload reports stop for the configured timeout; stop() cancels
 * it and shutdown() tears it down.
 */
#include "LibControlBoard/Source/Version3/IncomingMessageHandler.h"

#include <boost/asio/error.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>

#include "LibControlBoard/Source/Version3/Version3Messages.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {

namespace {
// Log channel used by every log call in this file.
const char* const Component = "ControlBoard";

// Names a control target for log names; any value other than the two targets, such as the -1 that
// marks an undecided target, gives "undefined".
std::string targetText(int32_t target)
{
    switch (target)
    {
    case CT_exit:
        return "exit";
    case CT_tunnel:
        return "tunnel";
    default:
        return "undefined";
    }
}

// Log text for an exit belt type, switched on its integer value; values outside 0 to 3 give
// "undefined".
std::string exitBeltTypeText(int32_t type)
{
    switch (type)
    {
    case 0:
        return "one belt dual line";
    case 1:
        return "single line";
    case 2:
        return "dual line";
    case 3:
        return "third customer";
    default:
        return "undefined";
    }
}
} // namespace

// Sixty seconds; the timer in this file uses the m_clearTimeout given to the constructor instead.
const std::chrono::seconds Version3Interface::IncomingMessageHandler::ClearMotorOverloadStatusTimeout_S(60);

// Per control target, the sensors whose levels handleDigitalInput reads and reports. The table is
// built once on the first call; a function-local static is initialized exactly once even with
// concurrent callers.
const std::map<int32_t, std::set<SensorInfo>>& Version3Interface::IncomingMessageHandler::ControlTargetSensorInfos()
{
    using namespace ControlBoardTypes;
    static const std::map<int32_t, std::set<SensorInfo>> table = [] {
        const std::set<SensorInfo> exit = {
            {1, SI_exit_bottom_1_belt_begin, "exit_pack_belt_1_begin"},
            {2, SI_exit_bottom_1_belt_end, "exit_pack_belt_1_end"},
            {3, SI_exit_bottom_2_belt_begin, "exit_pack_belt_2_begin"},
            {4, SI_exit_bottom_2_belt_end, "exit_pack_belt_2_end"},
            {5, SI_divider_arm_right, "divider_arm_left"},
            {6, SI_divider_arm_left, "divider_arm_right"},
        };
        const std::set<SensorInfo> tunnel = {
            {9, SI_reference_arm_up, "ref_arm_up"},
            {10, SI_reference_arm_down, "ref_arm_down"},
            {11, SI_scale_belt, "scale_belt"},
            {12, SI_infeed_belt, "infeed_belt"},
        };
        // The CT_both row is the union of the exit and tunnel sets.
        std::set<SensorInfo> both = exit;
        both.insert(tunnel.begin(), tunnel.end());
        return std::map<int32_t, std::set<SensorInfo>>{{CT_exit, exit}, {CT_tunnel, tunnel}, {CT_both, both}};
    }();
    return table;
}

// Per control target, the description each digital output id is reported under by
// handleDigitalOutput; ids missing from a row are dropped there.
const std::map<int32_t, std::map<Version3Defs::DigitalOutputParameterIdType, std::string>>&
Version3Interface::IncomingMessageHandler::ControlTargetDigitalOutputDescriptions()
{
    static const std::map<int32_t, std::map<Version3Defs::DigitalOutputParameterIdType, std::string>> table = [] {
        std::map<Version3Defs::DigitalOutputParameterIdType, std::string> exit;
        std::map<Version3Defs::DigitalOutputParameterIdType, std::string> tunnel;
        // Ids 1 to 4 only: id 3 becomes "exit digital output 3" and "tunnel digital output 3".
        for (int id = 1; id <= 4; ++id)
        {
            exit[id] = "exit digital output " + std::to_string(id);
            tunnel[id] = "tunnel digital output " + std::to_string(id);
        }
        return std::map<int32_t, std::map<Version3Defs::DigitalOutputParameterIdType, std::string>>{
            {CT_exit, exit}, {CT_tunnel, tunnel}, {CT_both, exit}};
    }();
    return table;
}

// Maps the three-bit exit belt setting decoded by handleMachineConfiguration to a belt type and an
// additional belt length; all eight values 0 to 7 have an entry, so a lookup with that setting
// cannot miss.
const std::map<Version3Defs::ExitBeltSettingType, std::pair<ControlBoardTypes::MachineConfiguration::ExitBeltType, uint16_t>>&
Version3Interface::IncomingMessageHandler::ExitBeltSettingToExitBeltTypesAndLengths()
{
    typedef ControlBoardTypes::MachineConfiguration M;
    static const std::map<Version3Defs::ExitBeltSettingType, std::pair<M::ExitBeltType, uint16_t>> table = {
        {0, {M::EB_dual_line, 0}},          {1, {M::EB_one_belt_dual_line, 0}},
        {2, {M::EB_one_belt_dual_line, 500}}, {3, {M::EB_single_line, 0}},
        {4, {M::EB_single_line, 500}},      {5, {M::EB_single_line, 1000}},
        {6, {M::EB_third_customer, 0}},     {7, {M::EB_third_customer, 500}},
    };
    return table;
}

// The clear timer is created on the worker's io_service, so its waits and handlers run on that
// worker; the board pointer is held without ownership and must stay valid for the handler's
// lifetime.
Version3Interface::IncomingMessageHandler::IncomingMessageHandler(Version3Interface* board,
                                                                  std::chrono::milliseconds clearTimeout)
    : m_version3Interface(board)
    , m_clearMotorOverloadStatusWorker(std::make_shared<IoServiceWorkClass>(
          board->m_config.id + "_Control board version 3 clear motor overload status timer", 1))
    , m_clearMotorOverloadStatusTimer(
          new boost::asio::deadline_timer(*m_clearMotorOverloadStatusWorker->m_ioService))
    , m_clearTimeout(clearTimeout)
{
}

// shutdown() runs inside try/catch because an exception leaving a destructor would end the program
// through std::terminate.
Version3Interface::IncomingMessageHandler::~IncomingMessageHandler()
{
    SCO_LOG(Component, TRACE) << "~IncomingMessageHandler()";
    try
    {
        shutdown();
    }
    catch (...)
    {
    }
}

void Version3Interface::IncomingMessageHandler::shutdown()
{
    // A repeat call finds the worker already released and returns.
    if (!m_clearMotorOverloadStatusWorker)
    {
        return;
    }
    // The timer goes on its own thread, while its worker still runs.
    runOn(*m_clearMotorOverloadStatusWorker, [this] { m_clearMotorOverloadStatusTimer.reset(); });
    // Once the worker pointer is null, stop() and handleMotorOverloadStatus skip all timer work.
    m_clearMotorOverloadStatusWorker.reset();
}

void Version3Interface::IncomingMessageHandler::stop()
{
    SCO_LOG(Component, TRACE) << prefix() << "stop(): Cancel clearMotorOverloadStatusTimer";
    if (m_clearMotorOverloadStatusWorker)
    {
        // The cancel runs on the worker because the timer is only touched there; shutdown() may
        // already have reset the timer, hence the null check.
        runOn(*m_clearMotorOverloadStatusWorker, [this] {
            if (m_clearMotorOverloadStatusTimer)
            {
                boost::system::error_code ignored;
                // The error_code overload keeps cancel from throwing; a pending wait ends with
                // operation_aborted, so clearMotorOverloadStatusTimeout leaves the overloaded
                // motor list as it is.
                m_clearMotorOverloadStatusTimer->cancel(ignored);
            }
        });
    }
}

std::string Version3Interface::IncomingMessageHandler::prefix() const
{
    return m_version3Interface->prefix();
}

// Settles the control target from the configuration bits, then for exit boards also decodes belt
// type, extra belt length and machine direction, stores the direction in the shared data and
// notifies every observer. A missing bit makes at() throw std::out_of_range, which is logged;
// getControlBoardInformation() is called afterwards in every case.
void Version3Interface::IncomingMessageHandler::handleMachineConfiguration(
    const std::map<Version3Defs::MachineConfigurationType, bool>& bits)
{
    Version3Interface& board = *m_version3Interface;
    const std::string& id = board.m_config.id;
    try
    {
        const bool exit = bits.at(Version3Defs::MC_target_is_exit);
        // A target of -1 in the board's config means none was set in the configuration file.
        const bool configured = board.m_config.target != -1;
        if (!exit)
        {
            if (configured)
            {
                SCO_LOG(Component, TRACE) << prefix()
                                          << "handleMachineConfiguration(): Control board target has been forced "
                                             "through configuration file. Not changing it.";
            }
            else
            {
                SCO_LOG(Component, TRACE) << prefix()
                                          << "handleMachineConfiguration(): Set control board target to tunnel";
                // A tunnel reply overwrites any target set by an earlier reply, but never one
                // taken from the configuration file.
                board.m_controlTarget = CT_tunnel;
            }
            board.setLogName(id + "_" + targetText(board.m_controlTarget));
        }
        else
        {
            int32_t undecided = -1;
            // The exchange succeeds only while the target is still -1, so an exit reply never
            // replaces a target already decided; every other case takes the else branch.
            if (!configured && board.m_controlTarget.compare_exchange_strong(undecided, CT_exit))
            {
                SCO_LOG(Component, TRACE) << prefix()
                                          << "handleMachineConfiguration(): Set control board target to exit";
            }
            else
            {
                SCO_LOG(Component, TRACE) << prefix()
                                          << "handleMachineConfiguration(): Control board target has been forced "
                                             "through configuration file. Not changing it.";
            }
            board.setLogName(id + "_" + targetText(board.m_controlTarget));
            ControlBoardTypes::MachineConfiguration configuration;
            // Three bits make the setting: bits 0 and 2 set give 1 + 4 = 5, which the table maps
            // to single line with 1000 extra length.
            const int setting = (bits.at(Version3Defs::MC_exit_belt_setting_bit_0) ? 1 : 0) +
                                (bits.at(Version3Defs::MC_exit_belt_setting_bit_1) ? 2 : 0) +
                                (bits.at(Version3Defs::MC_exit_belt_setting_bit_2) ? 4 : 0);
            const auto& belt = ExitBeltSettingToExitBeltTypesAndLengths().at(setting);
            configuration.exitBeltType = belt.first;
            configuration.additionalExitBeltLength = belt.second;
            SCO_LOG(Component, TRACE) << prefix() << "handleMachineConfiguration(): Exit belt settings parsed. Type: "
                                      << exitBeltTypeText(belt.first) << ", additional length: " << belt.second
                                      << ", value of setting bits: " << setting;
            if (bits.at(Version3Defs::MC_direction_is_right))
            {
                SCO_LOG(Component, TRACE) << prefix() << "handleMachineConfiguration(): Set machine direction to 'right'";
                // The notified configuration uses 1 for right and 0 for left.
                configuration.machineDirection = 1;
            }
            else
            {
                SCO_LOG(Component, TRACE) << prefix() << "handleMachineConfiguration(): Set machine direction to 'left'";
                configuration.machineDirection = 0;
            }
            // The direction is written under the shared data's mutex, and skipped when the board
            // has no shared data.
            if (board.m_sharedData)
            {
                boost::lock_guard<boost::mutex> lock(board.m_sharedData->m_mutex);
                board.m_sharedData->m_machineDirection = configuration.machineDirection;
            }
            SCO_LOG(Component, TRACE) << prefix()
                                      << "handleMachineConfiguration(): notify observers about machine configuration";
            // Only exit boards reach this notification; a tunnel configuration reports nothing to
            // observers.
            for (ControlBoardObserverInterface* observer : board.m_observers)
            {
                observer->notifyMachineConfiguration(configuration);
            }
        }
    }
    catch (const std::out_of_range&)
    {
        SCO_LOG(Component, ERROR) << prefix()
                                  << "handleMachineConfiguration(): Machine configuration parameter definition missing, "
                                     "program was unable to configure all necessary settings";
    }
    // Runs after both branches and also after a logged parse failure.
    board.getControlBoardInformation();
}

void Version3Interface::IncomingMessageHandler::handleFirmwareVersion(const std::string& version)
{
    Version3Interface& board = *m_version3Interface;
    // Cuts at the first NUL: "3.1\0\0" gives "3.1"; with no NUL, find returns npos and the whole
    // string is kept.
    const std::string text = version.substr(0, version.find('\0'));
    SCO_LOG(Component, TRACE) << prefix() << "handleFirmwareVersion(): Firmware version: " << text;
    board.setFirmwareVersion(text);
    // The log name becomes id, target text and version joined by underscores.
    board.setLogName(board.m_config.id + "_" + targetText(board.m_controlTarget) + "_" + text);
}

void Version3Interface::IncomingMessageHandler::handleTemperature(const unsigned short& external1,
                                                                  const unsigned short& external2,
                                                                  const unsigned short& onBoard)
{
    SCO_LOG(Component, TRACE) << prefix() << "handleTemperature(): notify observers about temperature: extTempSensor1: "
                              << external1 << ", extTempSensor2: " << external2
                              << ", onBoardTemSensor: " << onBoard;
    // Readings are passed on unchanged and every observer gets all three.
    for (ControlBoardObserverInterface* observer : m_version3Interface->m_observers)
    {
        observer->notifyTemperature(external1, external2, onBoard);
    }
}

void Version3Interface::IncomingMessageHandler::handleLightIntensity(const unsigned short& intensity)
{
    SCO_LOG(Component, TRACE) << prefix() << "handleLightIntensity(): notify observers about light intensity: "
                              << intensity;
    for (ControlBoardObserverInterface* observer : m_version3Interface->m_observers)
    {
        observer->notifyLightIntensity(intensity);
    }
}

// Reports each sensor of the current target whose level differs from the last stored one, then
// records the level; a sensor seen for the first time always counts as changed. A target with no
// table row, or a hardware id missing from the reply, throws std::out_of_range and ends the loop
// with a warning; sensors already handled keep their notifications and stored levels.
void Version3Interface::IncomingMessageHandler::handleDigitalInput(
    const std::map<Version3Defs::DigitalInputParameterIdType, bool>& inputs)
{
    Version3Interface& board = *m_version3Interface;
    SCO_LOG(Component, TRACE) << prefix() << "handleDigitalInput(): digitalInputStates.size(): " << inputs.size();
    // Read once so the whole reply is matched against one table row even if the target changes
    // meanwhile.
    const int32_t target = board.m_controlTarget;
    try
    {
        for (const SensorInfo& info : ControlTargetSensorInfos().at(target))
        {
            const bool level = inputs.at(info.hardwareId);
            bool changed;
            {
                // The mutex is held only for the comparison, so observers are called without it.
                std::lock_guard<std::mutex> lock(board.m_sensorStatusMutex);
                const auto stored = board.m_lastSensorStatus.find(info.sensorId);
                changed = stored == board.m_lastSensorStatus.end() || stored->second != level;
            }
            if (changed)
            {
                SCO_LOG(Component, DEBUG) << "Notify connected sensors status change, sensor description: "
                                          << info.description << ". Status: " << (level ? "on" : "off")
                                          << ", hardware id: " << info.hardwareId << ", sensor id: " << info.sensorId;
                const ControlBoardTypes::SensorStateType state = level ? ControlBoardTypes::SS_on
                                                                       : ControlBoardTypes::SS_off;
                for (ControlBoardObserverInterface* observer : board.m_observers)
                {
                    observer->notifySensorState(info.sensorId, state);
                }
            }
            // The level is stored after the observers return, under the mutex again; unchanged
            // levels are rewritten too.
            std::lock_guard<std::mutex> lock(board.m_sensorStatusMutex);
            board.m_lastSensorStatus[info.sensorId] = level;
        }
    }
    catch (const std::out_of_range&)
    {
        SCO_LOG(Component, WARNING) << "handleDigitalInput(): target: " << target
                                    << " doesn't have any support for digital input info";
    }
}

// Collects the described outputs of the current target into a description-to-state map and sends
// it to every observer; outputs without a description, or all outputs when the target has no row,
// are only logged. With nothing described, observers are not called.
void Version3Interface::IncomingMessageHandler::handleDigitalOutput(
    const std::map<Version3Defs::DigitalOutputParameterIdType, bool>& outputs)
{
    SCO_LOG(Component, TRACE) << prefix() << "handleDigitalOutput(): digitalOutputStates.size(): " << outputs.size();
    const int32_t target = m_version3Interface->m_controlTarget;
    std::map<std::string, ControlBoardTypes::SensorStateType> states;
    const auto& descriptions = ControlTargetDigitalOutputDescriptions();
    // find rather than at, so an unknown target skips every output instead of throwing.
    const auto row = descriptions.find(target);
    for (const auto& output : outputs)
    {
        SCO_LOG(Component, TRACE) << prefix() << "handleDigitalOutput(): digitalOutputStates[" << output.first << ": "
                                  << output.second;
        if (row == descriptions.end())
        {
            continue;
        }
        const auto description = row->second.find(output.first);
        if (description != row->second.end())
        {
            states[description->second] = output.second ? ControlBoardTypes::SS_on : ControlBoardTypes::SS_off;
        }
    }
    if (!states.empty())
    {
        SCO_LOG(Component, TRACE) << prefix() << "handleDigitalOutput(): notify observers about digital output statuses";
        for (ControlBoardObserverInterface* observer : m_version3Interface->m_observers)
        {
            observer->notifyDigitalOutputStatus(states);
        }
    }
}

// Logs each motor, then builds a belt status for every belt of the current target whose motor has
// the same hardware id, so one motor can feed several belts. Observers get the set only when at
// least one belt matched.
void Version3Interface::IncomingMessageHandler::handleMotorStatus(const std::vector<Version3Defs::Motor>& motors)
{
    SCO_LOG(Component, TRACE) << prefix() << "handleMotorStatus(): motors.size(): " << motors.size();
    const int32_t target = m_version3Interface->m_controlTarget;
    const auto& table = ControlTargetBeltIdsToMotor();
    const auto row = table.find(target);
    std::set<ControlBoardTypes::BeltMotorStatus> statuses;
    for (const Version3Defs::Motor& motor : motors)
    {
        const std::string direction = motor.direction == 1 ? "forward" : "backward";
        std::string text = "description: " + motor.description + ", hardware id: " + std::to_string(motor.hardwareId) +
                           ", status: " + std::to_string(motor.status);
        // Speed percentage is logged only for high/low motors; direction for those and for
        // forward/backward motors.
        if (motor.motorType == Version3Defs::VDC_HIGH_LOW_MOTOR)
        {
            text += ", direction: " + direction + ", speedPercentage: " + std::to_string(motor.speedPercentage) + "%";
        }
        else if (motor.motorType == Version3Defs::VDC_FORWARD_BACKWARD_MOTOR)
        {
            text += ", direction: " + direction;
        }
        SCO_LOG(Component, TRACE) << prefix() << "handleMotorStatus(): " << text;
        if (row == table.end())
        {
            continue;
        }
        for (const auto& belt : row->second)
        {
            if (belt.second.hardwareId != motor.hardwareId)
            {
                continue;
            }
            ControlBoardTypes::BeltMotorStatus status;
            status.beltId = belt.first;
            // Only status 1 counts as running, at BS_high; any other status gives BS_zero.
            status.speed = motor.status == 1 ? ControlBoardTypes::BS_high : ControlBoardTypes::BS_zero;
            // Any nonzero direction maps to forward.
            status.direction = motor.direction != 0 ? ControlBoardTypes::MD_forward : ControlBoardTypes::MD_backward;
            status.speedPercentage = static_cast<float>(motor.speedPercentage);
            statuses.insert(status);
        }
    }
    if (!statuses.empty())
    {
        SCO_LOG(Component, TRACE) << prefix() << "handleMotorStatus(): notify observers about belt motor statuses";
        for (ControlBoardObserverInterface* observer : m_version3Interface->m_observers)
        {
            observer->notifyBeltMotorStatus(statuses);
        }
    }
}

// Maps the reported power control flags to the current target's power control types, stores
// whether all mapped ones are on and notifies observers when any were mapped. allOn starts true
// and only mapped entries can clear it: mapped flags on, off, on store false, while an empty reply
// or a target with no row stores true.
void Version3Interface::IncomingMessageHandler::handlePowerControlStatus(
    const std::map<Version3Defs::SetPowerControlParameterIdType, bool>& statuses)
{
    const int32_t target = m_version3Interface->m_controlTarget;
    const auto& table = ControlTargetPowerControlParametersToPowerControlIds();
    const auto row = table.find(target);
    bool allOn = true;
    std::map<ControlBoardTypes::PowerControlType, bool> mapped;
    for (const auto& status : statuses)
    {
        SCO_LOG(Component, TRACE) << prefix() << "handlePowerControlStatus(): powerControlStatuses[" << status.first
                                  << "]: " << status.second;
        if (row == table.end())
        {
            continue;
        }
        const auto type = row->second.find(status.first);
        if (type == row->second.end())
        {
            continue;
        }
        mapped[type->second] = status.second;
        allOn = allOn && status.second;
    }
    SCO_LOG(Component, TRACE) << prefix() << "handlePowerControlStatus(): Set all power on to: " << allOn;
    m_version3Interface->m_allPowerControlsOn = allOn;
    if (!mapped.empty())
    {
        SCO_LOG(Component, TRACE) << prefix()
                                  << "handlePowerControlStatus(): notify observers about power control statuses";
        for (ControlBoardObserverInterface* observer : m_version3Interface->m_observers)
        {
            observer->notifyPowerControlStatus(mapped);
        }
    }
}

void Version3Interface::IncomingMessageHandler::handleFingerGuardStatus(
    const Version3Defs::FingerGuardStatusParameterType& status)
{
    // Logged as a warning on every report, whatever its value, and stored on the board unchanged.
    SCO_LOG(Component, WARNING) << prefix() << "handleFingerGuardStatus(): active: " << status;
    m_version3Interface->m_fingerGuardStatus = status;
}

void Version3Interface::IncomingMessageHandler::handleFingerGuardInactiveConfirm()
{
    SCO_LOG(Component, TRACE) << prefix()
                              << "handleFingerGuardInactiveConfirm(): Finger guard is no longer active, queue finger "
                                 "guard inactive confirmed message";
    // Zero is stored because the board has just reported the guard inactive.
    m_version3Interface->m_fingerGuardStatus = 0;
    // shared_from_this() needs this handler to be owned by a std::shared_ptr already; the request
    // is built on this handler and queued on the board.
    m_version3Interface->postRequest(std::make_shared<Version3Messages::MessageBase>(
                                         shared_from_this(), Version3Defs::set_finger_guard_inactive_confirmed_request),
                                     false);
}

void Version3Interface::IncomingMessageHandler::handleMode(const Version3Defs::ModeParameterType& mode)
{
    // Only logs: 0 is shown as Operational and any other value as Test.
    SCO_LOG(Component, TRACE) << prefix() << "handleMode(): mode: " << (mode == 0 ? "Operational" : "Test");
}

// Rebuilds the board's overloaded motor list from the reply, sends described flags to observers
// and, when any motor is overloaded, restarts the clear timer.
void Version3Interface::IncomingMessageHandler::handleMotorOverloadStatus(
    const std::map<Version3Defs::MotorOverloadStatusParameterIdType, bool>& overloads)
{
    Version3Interface& board = *m_version3Interface;
    SCO_LOG(Component, TRACE) << prefix() << "handleMotorOverloadStatus(): overloadStatuses.size(): " << overloads.size();
    const int32_t target = board.m_controlTarget;
    const auto& table = ControlTargetMotorOverloadStatusDescriptions();
    const auto row = table.find(target);
    std::map<std::string, bool> described;
    bool anyOverloaded = false;
    {
        std::lock_guard<std::mutex> lock(board.m_overloadedMotorsMutex);
        // Cleared first, so the list holds only ids reported true in this reply: flags {2: true,
        // 5: false} leave it as [2].
        board.m_overloadedMotors.clear();
        for (const auto& overload : overloads)
        {
            SCO_LOG(Component, TRACE) << prefix() << "handlePowerControlStatus(): overloadStatuses[" << overload.first
                                      << ": " << overload.second;
            if (overload.second)
            {
                board.m_overloadedMotors.push_back(overload.first);
            }
            if (row != table.end())
            {
                const auto text = row->second.find(overload.first);
                if (text != row->second.end())
                {
                    described[text->second] = overload.second;
                }
            }
        }
        anyOverloaded = !board.m_overloadedMotors.empty();
    }
    // Arming is posted to the worker because the timer is touched only there; after shutdown()
    // nothing is armed. A reply with no overload leaves any pending wait running.
    if (anyOverloaded && m_clearMotorOverloadStatusWorker)
    {
        SCO_LOG(Component, TRACE) << prefix()
                                  << "handleMotorOverloadStatus(): Start timer clearMotorOverloadStatus since one or "
                                     "more motors show overload status";
        // Held weakly so a handler destroyed before the posted call runs is skipped instead of
        // used.
        std::weak_ptr<IncomingMessageHandler> weak = shared_from_this();
        m_clearMotorOverloadStatusWorker->m_ioService->post([weak] {
            if (auto self = weak.lock())
            {
                self->armClearTimer();
            }
        });
    }
    if (!described.empty())
    {
        SCO_LOG(Component, TRACE) << prefix()
                                  << "handlePowerControlStatus(): notify observers about motor overload statuses";
        for (ControlBoardObserverInterface* observer : board.m_observers)
        {
            observer->notifyMotorOverloadStatus(described);
        }
    }
}

// Restarts the countdown: setting a new expiry cancels any pending wait, whose handler then gets
// operation_aborted, so the list is cleared only after m_clearTimeout with no new overload report.
// Returns early once shutdown() has reset the timer.
void Version3Interface::IncomingMessageHandler::armClearTimer()
{
    if (!m_clearMotorOverloadStatusTimer)
    {
        return;
    }
    m_clearMotorOverloadStatusTimer->expires_from_now(boost::posix_time::milliseconds(m_clearTimeout.count()));
    std::weak_ptr<IncomingMessageHandler> weak = shared_from_this();
    // Held weakly so a pending wait does not keep the handler alive.
    m_clearMotorOverloadStatusTimer->async_wait([weak](const boost::system::error_code& error) {
        if (auto self = weak.lock())
        {
            self->clearMotorOverloadStatusTimeout(error);
        }
    });
}

// Runs on the worker when the wait ends. A cancel from stop() or a re-arm returns without
// clearing; any other error clears the list just as a normal expiry does. Exceptions are caught
// and logged so none leaves the worker's handler.
void Version3Interface::IncomingMessageHandler::clearMotorOverloadStatusTimeout(const boost::system::error_code& error)
{
    try
    {
        if (error == boost::asio::error::operation_aborted)
        {
            SCO_LOG(Component, TRACE) << prefix() << "clearMotorOverloadStatusTimeout(): Cancel received";
            return;
        }
        if (error)
        {
            SCO_LOG(Component, TRACE) << prefix()
                                      << "clearMotorOverloadStatusTimeout(): Clear motorOverloadStatus container since "
                                         "timer timed out with error: "
                                      << error.message();
        }
        else
        {
            // The log shows whole seconds: duration_cast truncates, so 1500 ms prints 1.
            SCO_LOG(Component, TRACE) << prefix()
                                      << "clearMotorOverloadStatusTimeout(): Clear motorOverloadStatus container since "
                                         "no motor overload status has been reported in the past: "
                                      << std::chrono::duration_cast<std::chrono::seconds>(m_clearTimeout).count();
        }
        // Cleared under the same mutex that handleMotorOverloadStatus holds while rebuilding the
        // list.
        std::lock_guard<std::mutex> lock(m_version3Interface->m_overloadedMotorsMutex);
        m_version3Interface->m_overloadedMotors.clear();
    }
    catch (const std::exception& e)
    {
        SCO_LOG(Component, ERROR) << "clearMotorOverloadStatusTimeout(): unexpected exception: " << e.what();
    }
}

} // namespace sco
} // namespace zarn
