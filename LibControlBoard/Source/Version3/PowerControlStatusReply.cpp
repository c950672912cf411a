/*
 * Decodes a power control status reply. bitMap turns the first payload byte into flags keyed by
 * SetPowerControlParameterIdType up to LastPowerControlId, and the flags go to
 * handlePowerControlStatus.
 */
#include "LibControlBoard/Source/Version3/Version3Messages.h"

#include "LibControlBoard/Source/Version3/IncomingMessageHandler.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace Version3Messages {

PowerControlStatusReply::PowerControlStatusReply(HandlerPtr handler)
    : MessageBase(handler, Version3Defs::power_control_status_reply)
{
}

void PowerControlStatusReply::parse(const std::vector<unsigned char>& payload)
{
    // An empty payload throws std::out_of_range, which dispatch turns into a failed reply. Bytes
    // after the first are ignored.
    const auto bits = bitMap<Version3Defs::SetPowerControlParameterIdType>(payload.at(0), Version3Defs::LastPowerControlId);
    SCO_LOG("ControlBoard", TRACE) << "PowerControlStatusReply::parse(): parsed message";
    m_handler->handlePowerControlStatus(bits);
}

} // namespace Version3Messages
} // namespace sco
} // namespace zarn
