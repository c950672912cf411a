/*
 * Decodes a digital input reply payload into per-input on/off flags and passes them to the
 * incoming message handler; the constructor binds the handler and this reply's message id.
 */
#include "LibControlBoard/Source/Version3/Version3Messages.h"

#include "LibControlBoard/Source/Version3/IncomingMessageHandler.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace Version3Messages {

DigitalInputReply::DigitalInputReply(HandlerPtr handler)
    : MessageBase(handler, Version3Defs::digital_input_reply)
{
}

void DigitalInputReply::parse(const std::vector<unsigned char>& payload)
{
    // Little-endian: bytes 0x05, 0x01 give 0x0105; fewer than two bytes makes at() throw
    // std::out_of_range.
    const unsigned word = static_cast<unsigned>(payload.at(0) | (payload.at(1) << 8));
    const auto bits = bitMap<Version3Defs::DigitalInputParameterIdType>(word, Version3Defs::LastDigitalInputId);
    SCO_LOG("ControlBoard", TRACE) << "DigitalInputReply::parse(): parsed message, digitalInputStatuses.size(): " << bits.size()
                                   << ", dataBits: " << word;
    m_handler->handleDigitalInput(bits);
}

} // namespace Version3Messages
} // namespace sco
} // namespace zarn
