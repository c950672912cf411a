/*
 * Implements the status side of Version3Interface. Most getters check that the medium is open,
 * queue a plain request and return 1, or return 0 without queuing when the medium is closed.
 * getDigitalInputStatus replays the cached m_lastSensorStatus to the observers. The arm direction
 * getters read that cache under m_sensorStatusMutex, and they queue a digital input request when
 * the cache lacks the entries they need. getMotorOverloadStatusDetails turns m_overloadedMotors
 * into text using the description table for the current control target.
 */
#include "LibControlBoard/Source/Version3/Version3Interface.h"

#include "LibControlBoard/Source/Version3/IncomingMessageHandler.h"
#include "LibControlBoard/Source/Version3/Version3Messages.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {

namespace {
const char* const Component = "ControlBoard";
}

// A return of 1 means only that the request was queued, not that the board answered. The second
// argument of postPlainRequest is false for every request posted in this file.
int Version3Interface::queueStatusRequest(Version3Defs::MessageIdType id, const char* name)
{
    if (!m_medium->is_open())
    {
        SCO_LOG(Component, WARNING) << prefix() << name << "(): Failed since communication medium connection is closed";
        return 0;
    }
    SCO_LOG(Component, TRACE) << name << "(): Queue " << Version3Defs::getMessageIdTypeDescription(id);
    postPlainRequest(id, false);
    return 1;
}

int Version3Interface::getLightIntensity()
{
    return queueStatusRequest(Version3Defs::get_light_intensity_request, "getLightIntensity");
}

int Version3Interface::getPowerControlStatus()
{
    return queueStatusRequest(Version3Defs::get_power_control_status_request, "getPowerControlStatus");
}

int Version3Interface::getMotorOverloadStatus()
{
    return queueStatusRequest(Version3Defs::get_motor_overload_status_request, "getMotorOverloadStatus");
}

int Version3Interface::getTemperature()
{
    return queueStatusRequest(Version3Defs::get_temperature_request, "getTemperature");
}

int Version3Interface::getBeltMotorStatus()
{
    return queueStatusRequest(Version3Defs::get_motor_status_request, "getBeltMotorStatus");
}

int Version3Interface::getDigitalOutputStatus()
{
    return queueStatusRequest(Version3Defs::get_digital_output_request, "getDigitalOutputStatus");
}

// Unlike the getters, this does not check whether the medium is open and returns nothing. The
// firmware version request is queued before the digital input request.
void Version3Interface::getControlBoardInformation()
{
    SCO_LOG(Component, TRACE) << prefix() << "getControlBoardInformation(): Queue get firmware version message";
    postPlainRequest(Version3Defs::get_firmware_version_request, false);
    SCO_LOG(Component, TRACE) << prefix()
                              << "getControlBoardInformation(): Queue digital input request to get initial status of "
                                 "digital input sensors";
    postPlainRequest(Version3Defs::get_digital_input_request, false);
}

int Version3Interface::getDigitalInputStatus()
{
    // Copying the map under the lock lets the observers run without m_sensorStatusMutex held. An
    // observer that calls back into a method that takes this non-recursive mutex therefore does
    // not block itself. With an empty cache, no observer is notified and the result is still 1.
    std::map<ControlBoardTypes::SensorIdType, bool> states;
    {
        std::lock_guard<std::mutex> lock(m_sensorStatusMutex);
        states = m_lastSensorStatus;
    }
    SCO_LOG(Component, TRACE) << "getDigitalInputStatus(): Iterate the last sensor status and notify observers";
    for (const auto& state : states)
    {
        for (ControlBoardObserverInterface* observer : m_observers)
        {
            observer->notifySensorState(state.first, state.second ? ControlBoardTypes::SS_on : ControlBoardTypes::SS_off);
        }
    }
    return 1;
}

ControlBoardTypes::DividerArmDirectionType Version3Interface::getDividerArmDirection()
{
    // Only control targets with an entry in the divider arm table (exit and both) have an arm. Any
    // other target returns DA_unknown at once and queues no request.
    if (ControlTargetDividerArmToMotor().count(m_controlTarget) == 0)
    {
        return ControlBoardTypes::DA_unknown;
    }
    {
        std::lock_guard<std::mutex> lock(m_sensorStatusMutex);
        // On an MKIII board input 4 is the left end, input 5 the right one.
        const auto left = m_lastSensorStatus.find(ControlBoardTypes::SI_divider_arm_right);
        const auto right = m_lastSensorStatus.find(ControlBoardTypes::SI_divider_arm_left);
        const bool leftKnown = left != m_lastSensorStatus.end();
        // An active left input wins even when the right one is also active.
        if (leftKnown && left->second)
        {
            SCO_LOG(Component, TRACE) << prefix() << "getDividerArmDirection(): Divider arm is to the left";
            return ControlBoardTypes::DA_left;
        }
        // If left is known but right has never been reported, the lock is left and a fresh input
        // request is queued. The same happens when left itself is unknown.
        if (leftKnown && right != m_lastSensorStatus.end())
        {
            if (right->second)
            {
                SCO_LOG(Component, TRACE) << prefix() << "getDividerArmDirection(): Divider arm is to the right";
                return ControlBoardTypes::DA_right;
            }
            // Both inputs are known but neither is active, for example while the arm is moving.
            SCO_LOG(Component, WARNING) << prefix() << "getDividerArmDirection(): Divider arm direction is unknown";
            return ControlBoardTypes::DA_unknown;
        }
    }
    SCO_LOG(Component, WARNING) << prefix()
                                << "getDividerArmDirection(): Initial digital input statuses have not been received "
                                   "yet, send request for them";
    // This request is queued on every call while the inputs are missing; the caller gets
    // DA_unknown for now.
    postPlainRequest(Version3Defs::get_digital_input_request, false);
    return ControlBoardTypes::DA_unknown;
}

ControlBoardTypes::ReferenceArmDirectionType Version3Interface::getReferenceArmDirection()
{
    // Only the tunnel target has a reference arm, so exit and both return RA_unknown without a
    // request.
    if (ControlTargetReferenceArmToMotor().count(m_controlTarget) == 0)
    {
        return ControlBoardTypes::RA_unknown;
    }
    {
        std::lock_guard<std::mutex> lock(m_sensorStatusMutex);
        const auto up = m_lastSensorStatus.find(ControlBoardTypes::SI_reference_arm_up);
        const auto down = m_lastSensorStatus.find(ControlBoardTypes::SI_reference_arm_down);
        const bool upKnown = up != m_lastSensorStatus.end();
        if (upKnown && up->second)
        {
            SCO_LOG(Component, TRACE) << prefix() << "getReferenceArmDirection(): Reference arm direction is up";
            return ControlBoardTypes::RA_up;
        }
        // If up is known and inactive but down is missing, the code falls through to a new input
        // request.
        if (upKnown && down != m_lastSensorStatus.end())
        {
            if (down->second)
            {
                SCO_LOG(Component, TRACE) << prefix() << "getReferenceArmDirection(): Reference arm direction is down";
                return ControlBoardTypes::RA_down;
            }
            SCO_LOG(Component, TRACE) << prefix() << "getReferenceArmDirection(): Reference arm direction is between";
            // Both inputs are known and neither is active; unlike the divider arm, this reports a
            // distinct state instead of unknown.
            return ControlBoardTypes::RA_between;
        }
    }
    SCO_LOG(Component, WARNING) << prefix()
                                << "getReferenceArmDirection(): Initial digital input statuses have not been received "
                                   "yet, send request for them";
    postPlainRequest(Version3Defs::get_digital_input_request, false);
    return ControlBoardTypes::RA_unknown;
}

// For CT_both with ids {1, 4} the result is "Motor overload detected for motors: Customer pack
// belt, Tunnel separation rolls. Error will dissapear within N seconds". The names follow the
// iteration order of m_overloadedMotors. With no ids, nothing appears between ": " and ".".
std::string Version3Interface::getMotorOverloadStatusDetails()
{
    std::lock_guard<std::mutex> lock(m_overloadedMotorsMutex);
    std::string text = "Motor overload detected for motors: ";
    const auto& table = ControlTargetMotorOverloadStatusDescriptions();
    const auto row = table.find(m_controlTarget);
    bool first = true;
    for (const Version3Defs::MotorOverloadStatusParameterIdType id : m_overloadedMotors)
    {
        std::string description = "unknown";
        // An id missing from the target's row, or a target with no row, gives "unknown" plus a
        // warning instead of an exception from at().
        const bool known = row != table.end() && row->second.count(id) != 0;
        if (known)
        {
            description = row->second.at(id);
        }
        else
        {
            SCO_LOG(Component, WARNING) << prefix()
                                        << "getMotorOverloadStatusDetails(): No description exists for motor overload id: "
                                        << id;
        }
        text += (first ? "" : ", ") + description;
        first = false;
    }
    // duration_cast truncates, so a 2500 ms timeout is reported as 2 seconds.
    text += ". Error will dissapear within " +
            std::to_string(std::chrono::duration_cast<std::chrono::seconds>(m_timing.overloadClearTimeout).count()) +
            " seconds";
    SCO_LOG(Component, WARNING) << prefix() << "getMotorOverloadStatusDetails(): Return motor overload status details: "
                                << text;
    return text;
}

} // namespace sco
} // namespace zarn
