/*
 * Decodes a machine configuration reply: bitMap turns the first payload byte into flags keyed by
 * MachineConfigurationType up to LastMachineConfigurationId, and the flags go to the handler's
 * handleMachineConfiguration.
 */
#include "LibControlBoard/Source/Version3/Version3Messages.h"

#include "LibControlBoard/Source/Version3/IncomingMessageHandler.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace Version3Messages {

MachineConfigurationReply::MachineConfigurationReply(HandlerPtr handler)
    : MessageBase(handler, Version3Defs::machine_configuration_reply)
{
}

void MachineConfigurationReply::parse(const std::vector<unsigned char>& payload)
{
    // An empty payload makes at(0) throw std::out_of_range, which dispatch reports as a failed
    // parse. Any bytes after the first are ignored.
    const auto bits = bitMap<Version3Defs::MachineConfigurationType>(payload.at(0), Version3Defs::LastMachineConfigurationId);
    SCO_LOG("ControlBoard", TRACE) << "MachineConfigurationReply::parse(): parsed message";
    m_handler->handleMachineConfiguration(bits);
}

} // namespace Version3Messages
} // namespace sco
} // namespace zarn
