/*
 * Turns a firmware version reply into text for the handler, which trims it at the first NUL and
 * puts it in the board's firmware version and log name.
 */
#include "LibControlBoard/Source/Version3/Version3Messages.h"

#include "LibControlBoard/Source/Version3/IncomingMessageHandler.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace Version3Messages {

FirmwareVersionReply::FirmwareVersionReply(HandlerPtr handler)
    : MessageBase(handler, Version3Defs::firmware_version_reply)
{
}

void FirmwareVersionReply::parse(const std::vector<unsigned char>& payload)
{
    // Every payload byte is copied, trailing NULs included.
    const std::string version(payload.begin(), payload.end());
    SCO_LOG("ControlBoard", TRACE) << "FirmwareVersionReply::parse(): parsed message";
    m_handler->handleFirmwareVersion(version);
}

} // namespace Version3Messages
} // namespace sco
} // namespace zarn
