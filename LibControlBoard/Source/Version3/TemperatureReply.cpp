/*
 * Decodes a temperature reply: three 16-bit little-endian values (external 1, external 2,
 * on-board) passed raw to the handler's handleTemperature.
 */
#include "LibControlBoard/Source/Version3/Version3Messages.h"

#include "LibControlBoard/Source/Version3/IncomingMessageHandler.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace Version3Messages {

TemperatureReply::TemperatureReply(HandlerPtr handler)
    : MessageBase(handler, Version3Defs::temperature_reply)
{
}

void TemperatureReply::parse(const std::vector<unsigned char>& payload)
{
    // The low byte comes first. For example, payload bytes 0x34 0x12 give 0x1234, which is 4660. A
    // payload shorter than six bytes throws std::out_of_range.
    const unsigned short external1 = static_cast<unsigned short>(payload.at(0) | (payload.at(1) << 8));
    const unsigned short external2 = static_cast<unsigned short>(payload.at(2) | (payload.at(3) << 8));
    const unsigned short onBoard = static_cast<unsigned short>(payload.at(4) | (payload.at(5) << 8));
    SCO_LOG("ControlBoard", TRACE) << "TemperatureReply::parse(): parsed message";
    m_handler->handleTemperature(external1, external2, onBoard);
}

} // namespace Version3Messages
} // namespace sco
} // namespace zarn
