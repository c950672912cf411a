/*
 * Builds the payload bytes of outgoing Version 3 requests for motors, digital outputs and power
 * control. Each constructor passes its handler and message id to MessageBase and then fills
 * m_payload. A motor-on payload always starts with the motor's id; the motor type decides whether
 * a direction byte and a speed byte follow.
 */
#include "LibControlBoard/Source/Version3/Version3Messages.h"

namespace zarn {
namespace sco {
namespace Version3Messages {

SetMotorOnRequest::SetMotorOnRequest(HandlerPtr handler, const Version3Defs::Motor& motor)
    : MessageBase(handler, Version3Defs::set_motor_on_request)
{
    m_payload.push_back(static_cast<unsigned char>(motor.hardwareId));
    if (motor.motorType == Version3Defs::VDC_HIGH_LOW_MOTOR)
    {
        m_payload.push_back(static_cast<unsigned char>(motor.direction));
        // A high/low motor also carries a speed byte, capped at 100, so a speedPercentage of 150
        // is sent as 100.
        m_payload.push_back(motor.speedPercentage <= 100 ? motor.speedPercentage : 100);
    }
    else if (motor.motorType != Version3Defs::VAC_MOTOR)
    {
        // Any other type except VAC carries the id and the direction; a VAC motor carries the id
        // alone.
        m_payload.push_back(static_cast<unsigned char>(motor.direction));
    }
}

SetMotorOffRequest::SetMotorOffRequest(HandlerPtr handler, const Version3Defs::Motor& motor)
    : MessageBase(handler, Version3Defs::set_motor_off_request)
{
    m_payload.push_back(static_cast<unsigned char>(motor.hardwareId));
}

SetDigitalOutputRequest::SetDigitalOutputRequest(HandlerPtr handler, Version3Defs::DigitalOutputParameterIdType id,
                                                 bool on)
    : MessageBase(handler, Version3Defs::set_digital_output_request)
{
    // Always two bytes: the output id, then 1 for on or 0 for off.
    m_payload = {static_cast<unsigned char>(id), static_cast<unsigned char>(on ? 1 : 0)};
}

SetPowerControlRequest::SetPowerControlRequest(HandlerPtr handler, Version3Defs::SetPowerControlParameterIdType id,
                                               bool on)
    : MessageBase(handler, Version3Defs::set_power_control_request)
{
    m_payload = {static_cast<unsigned char>(id), static_cast<unsigned char>(on ? 1 : 0)};
}

} // namespace Version3Messages
} // namespace sco
} // namespace zarn
