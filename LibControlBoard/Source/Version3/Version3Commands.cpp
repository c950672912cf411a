/*
 * Turns board commands (belt speed, divider and reference arms, digital outputs, power controls)
 * into version 3 requests and posts them on the request queue without waiting for the board's
 * answer. Each command returns 0 if the medium is closed. It then maps its arguments through a
 * table keyed by m_controlTarget. A missing row or key, an unsupported direction, or nothing to
 * send returns -1, and a posted request returns 1. Motor commands copy a Motor from a table and
 * fill in direction and speed. All requests are posted with requireSuccess false, so one the board
 * never answers is given up after its retransmissions.
 */
#include "LibControlBoard/Source/Version3/Version3Interface.h"

#include "LibControlBoard/Source/Version3/Version3Messages.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {

namespace {
const char* const Component = "ControlBoard";

// Builds log text only. Direction 1 reads as forward and any other value as backward. Speed is
// shown only for high/low motors, and direction only for DC motors.
std::string motorText(const Version3Defs::Motor& motor)
{
    const std::string direction = motor.direction == 1 ? "forward" : "backward";
    std::string text = "description: " + motor.description + ", hardware id: " + std::to_string(motor.hardwareId) +
                       ", status: " + std::to_string(motor.status);
    if (motor.motorType == Version3Defs::VDC_HIGH_LOW_MOTOR)
    {
        text += ", direction: " + direction + ", speedPercentage: " + std::to_string(motor.speedPercentage) + "%";
    }
    else if (motor.motorType == Version3Defs::VDC_FORWARD_BACKWARD_MOTOR)
    {
        text += ", direction: " + direction;
    }
    return text;
}
} // namespace

// value becomes the motor's speed percentage and is used only when speed is not BS_zero. Returning
// 1 means a request was queued, not that the board accepted it.
int Version3Interface::setBeltSpeed(const ControlBoardTypes::BeltIdType& belt,
                                    const ControlBoardTypes::BeltSpeedType& speed, const unsigned char& value,
                                    const ControlBoardTypes::MotorDirectionType& direction)
{
    if (!m_medium->is_open())
    {
        SCO_LOG(Component, WARNING) << prefix() << "setBeltSpeed(): Failed since communication medium connection is closed";
        return 0;
    }
    Version3Defs::Motor motor;
    try
    {
        // Assigning copies the table entry, so the direction and speed set below never change the
        // table. A target of -1, or one without a row or this belt, makes at() throw and the
        // method return -1.
        motor = ControlTargetBeltIdsToMotor().at(m_controlTarget).at(belt);
    }
    catch (const std::out_of_range&)
    {
        return -1;
    }
    MessagePtr request;
    // BS_zero sends SetMotorOffRequest with the motor as found. Any other speed sends
    // SetMotorOnRequest with direction 1 for MD_forward, 0 otherwise.
    if (speed != ControlBoardTypes::BS_zero)
    {
        motor.direction = direction == ControlBoardTypes::MD_forward ? 1 : 0;
        motor.speedPercentage = value;
        // The level check skips building motorText when the trace would be dropped anyway.
        if (Logger::getReportLevel() <= Logger::TRACE)
        {
            SCO_LOG(Component, TRACE) << prefix() << "setBeltSpeed(): Set motor ON. internal id: " << belt
                                      << ", motor info: " << motorText(motor);
        }
        request = std::make_shared<Version3Messages::SetMotorOnRequest>(m_incomingMessageHandler, motor);
    }
    else
    {
        if (Logger::getReportLevel() <= Logger::TRACE)
        {
            SCO_LOG(Component, TRACE) << prefix() << "setBeltSpeed(): Set motor OFF. internal id: " << belt
                                      << ", description: " << motor.description
                                      << ", hardware id: " << motor.hardwareId;
        }
        request = std::make_shared<Version3Messages::SetMotorOffRequest>(m_incomingMessageHandler, motor);
    }
    postRequest(request, false);
    return 1;
}

// Sends one setBeltSpeed per belt in the target's row and carries on past failures. The result
// drops to 0 if any belt has no direction in the map or a setBeltSpeed call returns 0; a -1 from
// setBeltSpeed leaves it at 1. For example, with three belts and one missing from directions, two
// requests are queued and 0 is returned.
int Version3Interface::setBeltSpeedAll(
    const ControlBoardTypes::BeltSpeedType& speed, const unsigned char& value,
    const std::map<ControlBoardTypes::BeltIdType, ControlBoardTypes::MotorDirectionType>& directions)
{
    if (!m_medium->is_open())
    {
        SCO_LOG(Component, WARNING) << prefix()
                                    << "setBeltSpeedAll(): Failed since communication medium connection is closed";
        return 0;
    }
    SCO_LOG(Component, TRACE) << prefix() << "setBeltSpeedAll(): speed: " << speed;
    const auto& table = ControlTargetBeltIdsToMotor();
    const auto row = table.find(m_controlTarget);
    if (row == table.end())
    {
        // With no row for the target, including -1, nothing is sent.
        return -1;
    }
    int result = 1;
    for (const auto& belt : row->second)
    {
        const auto direction = directions.find(belt.first);
        if (direction == directions.end())
        {
            SCO_LOG(Component, ERROR) << prefix() << "Failed to get motor direction for internal id: " << belt.first
                                      << ", hardware id: " << belt.second.hardwareId
                                      << ", description: " << belt.second.description;
            result = 0;
            continue;
        }
        if (setBeltSpeed(belt.first, speed, value, direction->second) == 0)
        {
            SCO_LOG(Component, ERROR) << prefix() << "Failed to set belt speed to: " << speed
                                      << " for internal id: " << belt.first
                                      << ", hardware id: " << belt.second.hardwareId
                                      << ", description: " << belt.second.description;
            result = 0;
        }
    }
    return result;
}

int Version3Interface::setLed(const ControlBoardTypes::LedIdType& led, const ControlBoardTypes::LedStateType& state)
{
    if (!m_medium->is_open())
    {
        SCO_LOG(Component, WARNING) << prefix() << "setLed(): Failed since communication medium connection is closed";
        return 0;
    }
    SCO_LOG(Component, TRACE) << prefix() << "setLed(): ledId: " << led << ", status: " << state;
    return 1;
}

int Version3Interface::moveDividerArm(const ControlBoardTypes::DividerArmDirectionType& direction)
{
    if (!m_medium->is_open())
    {
        SCO_LOG(Component, WARNING) << prefix()
                                    << "moveDividerArm(): Failed since communication medium connection is closed";
        return 0;
    }
    // Copied from the table as in setBeltSpeed. SetMotorOnRequest goes out with whatever speed the
    // table entry holds.
    Version3Defs::Motor motor;
    try
    {
        motor = ControlTargetDividerArmToMotor().at(m_controlTarget);
    }
    catch (const std::out_of_range&)
    {
        return -1;
    }
    // Left or down maps to direction 0, right or up maps to 1. Any other value returns -1 without
    // sending.
    if (direction == ControlBoardTypes::DA_left || direction == ControlBoardTypes::DA_down)
    {
        SCO_LOG(Component, TRACE) << prefix()
                                  << "moveDividerArm(): direction: left or down, motor direction: backward, hardware id: "
                                  << motor.hardwareId << ", motor description: " << motor.description;
        motor.direction = 0;
    }
    else if (direction == ControlBoardTypes::DA_right || direction == ControlBoardTypes::DA_up)
    {
        SCO_LOG(Component, TRACE) << prefix()
                                  << "moveDividerArm(): direction: right or up, motor direction: forward, hardware id: "
                                  << motor.hardwareId << ", motor description: " << motor.description;
        motor.direction = 1;
    }
    else
    {
        SCO_LOG(Component, TRACE) << prefix() << "moveDividerArm(): direction: " << direction
                                  << " is unsupported when handling divider arm";
        return -1;
    }
    postRequest(std::make_shared<Version3Messages::SetMotorOnRequest>(m_incomingMessageHandler, motor), false);
    return 1;
}

int Version3Interface::moveReferenceArm(const ControlBoardTypes::ReferenceArmDirectionType& direction)
{
    if (!m_medium->is_open())
    {
        SCO_LOG(Component, WARNING) << prefix()
                                    << "moveReferenceArm(): Failed since communication medium connection is closed";
        return 0;
    }
    Version3Defs::Motor motor;
    try
    {
        motor = ControlTargetReferenceArmToMotor().at(m_controlTarget);
    }
    catch (const std::out_of_range&)
    {
        return -1;
    }
    // Up maps to direction 1 and down to 0. Any other value returns -1 before anything is queued.
    if (direction == ControlBoardTypes::RA_up)
    {
        SCO_LOG(Component, TRACE) << prefix() << "moveReferenceArm(): direction: up, motor direction: forward, hardware id: "
                                  << motor.hardwareId << ", motor description: " << motor.description;
        motor.direction = 1;
    }
    else if (direction == ControlBoardTypes::RA_down)
    {
        SCO_LOG(Component, TRACE) << prefix()
                                  << "moveReferenceArm(): direction: down, motor direction: backward, hardware id: "
                                  << motor.hardwareId << ", motor description: " << motor.description;
        motor.direction = 0;
    }
    else
    {
        SCO_LOG(Component, TRACE) << prefix() << "moveReferenceArm(): direction: " << direction
                                  << " is unsupported when handling reference arm";
        return -1;
    }
    postRequest(std::make_shared<Version3Messages::SetMotorOnRequest>(m_incomingMessageHandler, motor), false);
    return 1;
}

// Each entry of outputs is matched against the board ids in the target's row whose mapped output
// id equals it, and one SetDigitalOutputRequest is posted per match. A nonzero state means on.
// Entries with no match are skipped silently. The result is 1 if at least one request was queued,
// -1 otherwise.
int Version3Interface::setDigitalOutput(
    const std::map<ControlBoardTypes::DigitalOutputIdType, ControlBoardTypes::DigitalOutputStateType>& outputs)
{
    if (!m_medium->is_open())
    {
        SCO_LOG(Component, WARNING) << prefix()
                                    << "setDigitalOutput(): Failed since communication medium connection is closed";
        return 0;
    }
    if (outputs.empty())
    {
        return -1;
    }
    bool queued = false;
    const auto& table = ControlTargetDigitalOutputParametersToPowerDigitalOutputIds();
    for (const auto& output : outputs)
    {
        // The row is the same on every pass; a missing row only means nothing matches and the
        // method returns -1.
        const auto row = table.find(m_controlTarget);
        if (row == table.end())
        {
            continue;
        }
        for (const auto& parameter : row->second)
        {
            // Several board ids mapped to the same output id each get their own request.
            if (parameter.second != output.first)
            {
                continue;
            }
            SCO_LOG(Component, TRACE) << "setDigitalOutput(): Queue set DigitalOutput message with output id id: "
                                      << parameter.first << " and state: " << output.second;
            postRequest(std::make_shared<Version3Messages::SetDigitalOutputRequest>(
                            m_incomingMessageHandler, parameter.first, output.second != 0),
                        false);
            queued = true;
        }
    }
    return queued ? 1 : -1;
}

// Works like setDigitalOutput: each requested power control is matched to every board id mapped to
// it, and one SetPowerControlRequest is posted per match carrying the bool status. The result is 1
// if any request was queued, else -1, which includes an empty map or a target without a row.
int Version3Interface::setPowerControlStatus(const std::map<ControlBoardTypes::PowerControlType, bool>& statuses)
{
    if (!m_medium->is_open())
    {
        SCO_LOG(Component, WARNING) << prefix()
                                    << "setPowerControlStatus(): Failed since communication medium connection is closed";
        return 0;
    }
    if (statuses.empty())
    {
        return -1;
    }
    bool queued = false;
    const auto& table = ControlTargetPowerControlParametersToPowerControlIds();
    for (const auto& status : statuses)
    {
        const auto row = table.find(m_controlTarget);
        if (row == table.end())
        {
            continue;
        }
        for (const auto& parameter : row->second)
        {
            if (parameter.second != status.first)
            {
                continue;
            }
            SCO_LOG(Component, TRACE)
                << "setPowerControlStatus(): Queue set power control status message with power control id: "
                << parameter.first << " and status: " << (status.second ? 1 : 0);
            postRequest(std::make_shared<Version3Messages::SetPowerControlRequest>(m_incomingMessageHandler,
                                                                                   parameter.first, status.second),
                        false);
            queued = true;
        }
    }
    return queued ? 1 : -1;
}

} // namespace sco
} // namespace zarn
