/*
 * Decodes a motor overload status reply. bitMap turns the first payload byte into flags keyed by
 * MotorOverloadStatusParameterIdType up to LastMotorOverloadId, and the flags go to
 * handleMotorOverloadStatus.
 */
#include "LibControlBoard/Source/Version3/Version3Messages.h"

#include "LibControlBoard/Source/Version3/IncomingMessageHandler.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace Version3Messages {

MotorOverloadStatusReply::MotorOverloadStatusReply(HandlerPtr handler)
    : MessageBase(handler, Version3Defs::motor_overload_status_reply)
{
}

void MotorOverloadStatusReply::parse(const std::vector<unsigned char>& payload)
{
    // Only the first byte is read; an empty payload throws std::out_of_range.
    const auto bits =
        bitMap<Version3Defs::MotorOverloadStatusParameterIdType>(payload.at(0), Version3Defs::LastMotorOverloadId);
    SCO_LOG("ControlBoard", TRACE) << "MotorOverloadStatusReply::parse(): parsed message";
    m_handler->handleMotorOverloadStatus(bits);
}

} // namespace Version3Messages
} // namespace sco
} // namespace zarn
