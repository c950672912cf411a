/*
 * Decodes a motor status reply into a list of motors and passes it to the handler's
 * handleMotorStatus. Motors() holds a fixed list built once: hardware ids 1 to 10, made up of four
 * VAC motors, four high/low DC motors and two forward/backward DC motors, each starting with
 * direction 1, status 0 and speed 100. parse walks the payload one block per motor in that order,
 * and the block size depends on the motor type.
 */
#include "LibControlBoard/Source/Version3/Version3Messages.h"

#include "LibControlBoard/Source/Version3/IncomingMessageHandler.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace Version3Messages {

const std::vector<Version3Defs::Motor>& MotorStatusReply::Motors()
{
    static const std::vector<Version3Defs::Motor> motors = {
        {1, Version3Defs::VAC_MOTOR, "", 1, 0, 100},
        {2, Version3Defs::VAC_MOTOR, "", 1, 0, 100},
        {3, Version3Defs::VAC_MOTOR, "", 1, 0, 100},
        {4, Version3Defs::VAC_MOTOR, "", 1, 0, 100},
        {5, Version3Defs::VDC_HIGH_LOW_MOTOR, "", 1, 0, 100},
        {6, Version3Defs::VDC_HIGH_LOW_MOTOR, "", 1, 0, 100},
        {7, Version3Defs::VDC_HIGH_LOW_MOTOR, "", 1, 0, 100},
        {8, Version3Defs::VDC_HIGH_LOW_MOTOR, "", 1, 0, 100},
        {9, Version3Defs::VDC_FORWARD_BACKWARD_MOTOR, "", 1, 0, 100},
        {10, Version3Defs::VDC_FORWARD_BACKWARD_MOTOR, "", 1, 0, 100},
    };
    return motors;
}

MotorStatusReply::MotorStatusReply(HandlerPtr handler)
    : MessageBase(handler, Version3Defs::motor_status_reply)
{
}

void MotorStatusReply::parse(const std::vector<unsigned char>& payload)
{
    // A copy, so the static list keeps its defaults from one reply to the next.
    std::vector<Version3Defs::Motor> motors = Motors();
    std::size_t p = 0;
    for (Version3Defs::Motor& motor : motors)
    {
        (void)payload.at(p); // the hardware id is not examined
        // Every block starts with the hardware id and then the status. High/low blocks add
        // direction and speed, and forward/backward blocks add direction. If a block is short,
        // at() throws, so no partial list reaches the handler. Bytes after the tenth block are
        // ignored.
        motor.status = payload.at(p + 1);
        if (motor.motorType == Version3Defs::VDC_HIGH_LOW_MOTOR)
        {
            motor.direction = payload.at(p + 2);
            motor.speedPercentage = payload.at(p + 3);
            p += VDCHighLowMotorDataBlockSize;
        }
        else if (motor.motorType == Version3Defs::VDC_FORWARD_BACKWARD_MOTOR)
        {
            motor.direction = payload.at(p + 2);
            p += VDCForwardBackwardVACMotorDataBlockSize;
        }
        else
        {
            p += VACMotorDataBlockSize;
        }
    }
    SCO_LOG("ControlBoard", TRACE) << "MotorStatusReply::parse(): parsed message";
    m_handler->handleMotorStatus(motors);
}

} // namespace Version3Messages
} // namespace sco
} // namespace zarn
