/*
 * Decodes a mode reply the same way as the mode notification. The first payload byte goes to
 * handleMode, and an empty payload throws std::out_of_range, which counts as a failed reply.
 */
#include "LibControlBoard/Source/Version3/Version3Messages.h"

#include "LibControlBoard/Source/Version3/IncomingMessageHandler.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace Version3Messages {

ModeReply::ModeReply(HandlerPtr handler)
    : MessageBase(handler, Version3Defs::mode_reply)
{
}

void ModeReply::parse(const std::vector<unsigned char>& payload)
{
    const Version3Defs::ModeParameterType mode = payload.at(0);
    SCO_LOG("ControlBoard", TRACE) << "ModeReply::parse(): parsed message";
    m_handler->handleMode(mode);
}

} // namespace Version3Messages
} // namespace sco
} // namespace zarn
