/*
 * Reads a 16-bit light intensity from a reply and has the handler pass it to every board observer.
 */
#include "LibControlBoard/Source/Version3/Version3Messages.h"

#include "LibControlBoard/Source/Version3/IncomingMessageHandler.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace Version3Messages {

LightIntensityReply::LightIntensityReply(HandlerPtr handler)
    : MessageBase(handler, Version3Defs::light_intensity_reply)
{
}

void LightIntensityReply::parse(const std::vector<unsigned char>& payload)
{
    // Little-endian: bytes 0x2C, 0x01 give 300; fewer than two bytes makes at() throw
    // std::out_of_range.
    const unsigned short intensity = static_cast<unsigned short>(payload.at(0) | (payload.at(1) << 8));
    SCO_LOG("ControlBoard", TRACE) << "LightIntensityReply::parse(): parsed message";
    m_handler->handleLightIntensity(intensity);
}

} // namespace Version3Messages
} // namespace sco
} // namespace zarn
