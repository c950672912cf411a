/*
 * Decodes a mode notification. The first payload byte is the mode, and it goes to the handler's
 * handleMode. An empty payload throws std::out_of_range, so the notification is answered with a
 * nak.
 */
#include "LibControlBoard/Source/Version3/Version3Messages.h"

#include "LibControlBoard/Source/Version3/IncomingMessageHandler.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace Version3Messages {

ModeNotification::ModeNotification(HandlerPtr handler)
    : MessageBase(handler, Version3Defs::mode_notification)
{
}

void ModeNotification::parse(const std::vector<unsigned char>& payload)
{
    const Version3Defs::ModeParameterType mode = payload.at(0);
    SCO_LOG("ControlBoard", TRACE) << "ModeNotification::parse(): parsed message";
    m_handler->handleMode(mode);
}

} // namespace Version3Messages
} // namespace sco
} // namespace zarn
