/*
 * Decodes a digital output reply into per-output on/off flags and hands them to the incoming
 * message handler, which matches them to output descriptions.
 */
#include "LibControlBoard/Source/Version3/Version3Messages.h"

#include "LibControlBoard/Source/Version3/IncomingMessageHandler.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace Version3Messages {

DigitalOutputReply::DigitalOutputReply(HandlerPtr handler)
    : MessageBase(handler, Version3Defs::digital_output_reply)
{
}

void DigitalOutputReply::parse(const std::vector<unsigned char>& payload)
{
    // Only the first byte carries output bits; an empty payload makes at() throw
    // std::out_of_range.
    const auto bits = bitMap<Version3Defs::DigitalOutputParameterIdType>(payload.at(0), Version3Defs::LastDigitalOutputId);
    SCO_LOG("ControlBoard", TRACE) << "DigitalOutputReply::parse(): parsed message";
    m_handler->handleDigitalOutput(bits);
}

} // namespace Version3Messages
} // namespace sco
} // namespace zarn
