/*
 * Reads the finger guard status from a reply and gives it to the handler, which logs it as a
 * warning and stores it on the board.
 */
#include "LibControlBoard/Source/Version3/Version3Messages.h"

#include "LibControlBoard/Source/Version3/IncomingMessageHandler.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace Version3Messages {

FingerGuardStatusReply::FingerGuardStatusReply(HandlerPtr handler)
    : MessageBase(handler, Version3Defs::finger_guard_status_reply)
{
}

void FingerGuardStatusReply::parse(const std::vector<unsigned char>& payload)
{
    // Only the first byte is used; an empty payload throws std::out_of_range.
    const Version3Defs::FingerGuardStatusParameterType status = payload.at(0);
    SCO_LOG("ControlBoard", TRACE) << "FingerGuardStatusReply::parse(): parsed message";
    m_handler->handleFingerGuardStatus(status);
}

} // namespace Version3Messages
} // namespace sco
} // namespace zarn
