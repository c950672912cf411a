/*
 * Supplies text names for message ids and response types, used only in logs, and the shared
 * end-of-frame string. The names come from a table whose keys mirror the values of MessageIdType,
 * so an id added to the enum needs an entry here too or it logs as unsupported.
 */
#include "LibControlBoard/Source/Version3/Version3Defs.h"

#include <map>

namespace zarn {
namespace sco {
namespace Version3Defs {

namespace {
// Built on first use, so no static initialisation order matters.
const std::map<int, std::string>& descriptions()
{
    static const std::map<int, std::string> table = {
        {0x20, "ping_request"},
        {0x21, "reset_request"},
        {0x22, "get_machine_configuration_request"},
        {0x23, "get_firmware_version_request"},
        {0x24, "set_digital_output_request"},
        {0x25, "set_motor_on_request"},
        {0x26, "set_motor_off_request"},
        {0x27, "set_power_control_request"},
        {0x28, "set_finger_guard_inactive_confirmed_request"},
        {0x29, "get_temperature_request"},
        {0x2A, "get_light_intensity_request"},
        {0x2B, "get_digital_input_request"},
        {0x2C, "get_digital_output_request"},
        {0x2D, "get_motor_status_request"},
        {0x2E, "get_power_control_status_request"},
        {0x2F, "get_finger_guard_status_request"},
        {0x30, "get_mode_request"},
        {0x31, "get_motor_overload_status_request"},
        {0x80, "machine_configuration_reply"},
        {0x81, "firmware_version_reply"},
        {0x82, "temperature_reply"},
        {0x83, "light_intensity_reply"},
        {0x84, "digital_input_reply"},
        {0x85, "digital_input_notification"},
        {0x86, "digital_output_reply"},
        {0x87, "motor_status_reply"},
        {0x88, "power_control_status_reply"},
        {0x89, "finger_guard_status_reply"},
        {0x8A, "finger_guard_status_notification"},
        {0x8B, "finger_guard_inactive_confirm_notification"},
        {0x8C, "mode_reply"},
        {0x8D, "mode_notification"},
        {0x8E, "motor_overload_status_reply"},
        {0x8F, "motor_overload_status_notification"},
        {0xFE, "ack"},
        {0xFF, "nak"},
    };
    return table;
}
} // namespace

const std::string& EndOfMessageStr()
{
    // The single 0x03 byte that generateMessage appends to every frame. Built once and returned by
    // reference, so every medium splits on the same string.
    static const std::string end(1, '\x03');
    return end;
}

// Looks the id up as an int. An id with no entry, such as 0x50, gives the fixed unsupported text
// rather than failing.
std::string getMessageIdTypeDescription(MessageIdType id)
{
    const auto found = descriptions().find(static_cast<int>(id));
    return found == descriptions().end() ? "UNSUPPORTED MESSAGE ID TYPE" : found->second;
}

std::string getMessageResponseTypeDescription(MessageResponseType response)
{
    // Any value other than MR_ack or MR_nak, such as one cast from an int, falls through to the
    // unsupported text.
    switch (response)
    {
    case MR_ack:
        return "ack";
    case MR_nak:
        return "nak";
    default:
        return "UNSUPPORTED MESSAGE RESPONSE TYPE";
    }
}

} // namespace Version3Defs
} // namespace sco
} // namespace zarn
