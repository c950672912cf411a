/*
 * Reacts to the board's notice that the finger guard is no longer active by calling the handler,
 * which resets the stored guard status and queues the matching confirmation request.
 */
#include "LibControlBoard/Source/Version3/Version3Messages.h"

#include "LibControlBoard/Source/Version3/IncomingMessageHandler.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace Version3Messages {

FingerGuardInactiveConfirmNotification::FingerGuardInactiveConfirmNotification(HandlerPtr handler)
    : MessageBase(handler, Version3Defs::finger_guard_inactive_confirm_notification)
{
}

// The notice carries no data, so the payload is ignored.
void FingerGuardInactiveConfirmNotification::parse(const std::vector<unsigned char>& /*payload*/)
{
    SCO_LOG("ControlBoard", TRACE) << "FingerGuardInactiveConfirmNotification::parse(): parsed message";
    m_handler->handleFingerGuardInactiveConfirm();
}

} // namespace Version3Messages
} // namespace sco
} // namespace zarn
