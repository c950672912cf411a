/*
 * Protocol constants for the version 3 board. ControlTargetType says what a board drives, and
 * MessageIdType lists the one-byte ids carried after the frame id in every frame. MotorType sets
 * how much data a motor status block holds. The rest are machine-configuration bit keys, parameter
 * id typedefs with their ranges, the Last*Id bounds passed to bitMap, and the Motor record shared
 * by commands and replies.
 */
#pragma once

#include <cstdint>
#include <string>

namespace zarn {
namespace sco {

// What one MKIII board drives; a board's target is -1 until decided.
enum ControlTargetType : int32_t
{
    CT_exit = 0,
    CT_tunnel = 1,
    CT_both = 2
};

namespace Version3Defs {

enum MessageIdType : uint8_t
{
    ping_request = 0x20,
    reset_request = 0x21,
    get_machine_configuration_request = 0x22,
    get_firmware_version_request = 0x23,
    set_digital_output_request = 0x24,
    set_motor_on_request = 0x25,
    set_motor_off_request = 0x26,
    set_power_control_request = 0x27,
    set_finger_guard_inactive_confirmed_request = 0x28,
    get_temperature_request = 0x29,
    get_light_intensity_request = 0x2A,
    get_digital_input_request = 0x2B,
    get_digital_output_request = 0x2C,
    get_motor_status_request = 0x2D,
    get_power_control_status_request = 0x2E,
    get_finger_guard_status_request = 0x2F,
    get_mode_request = 0x30,
    get_motor_overload_status_request = 0x31,
    machine_configuration_reply = 0x80,
    firmware_version_reply = 0x81,
    temperature_reply = 0x82,
    light_intensity_reply = 0x83,
    digital_input_reply = 0x84,
    digital_input_notification = 0x85,
    digital_output_reply = 0x86,
    motor_status_reply = 0x87,
    power_control_status_reply = 0x88,
    finger_guard_status_reply = 0x89,
    finger_guard_status_notification = 0x8A,
    finger_guard_inactive_confirm_notification = 0x8B,
    mode_reply = 0x8C,
    mode_notification = 0x8D,
    motor_overload_status_reply = 0x8E,
    motor_overload_status_notification = 0x8F,
    ack = 0xFE,
    nak = 0xFF
};

// Chooses whether a received notification is answered with an ack or a nak frame.
enum MessageResponseType : int32_t
{
    MR_ack = 0,
    MR_nak = 1
};

enum MotorType : int32_t
{
    // MotorStatusReply reads a status-only block for this type; on and off are sent as separate
    // requests.
    VAC_MOTOR = 0,                 // on or off only
    // Its status block carries direction and speed after the status, and commands set both before
    // SetMotorOnRequest.
    VDC_HIGH_LOW_MOTOR = 1,        // direction and speed
    // Its status block carries direction only; the divider and reference arm commands set
    // direction 1 or 0.
    VDC_FORWARD_BACKWARD_MOTOR = 2 // direction only (the arms)
};

// Bit k-1 of the machine-configuration byte is key k.
enum MachineConfigurationType : int32_t
{
    MC_target_is_exit = 1,
    MC_direction_is_right = 2,
    // The three exit belt setting keys give three bits, which is enough for the 0..7 range of
    // ExitBeltSettingType.
    MC_exit_belt_setting_bit_0 = 3,
    MC_exit_belt_setting_bit_1 = 4,
    MC_exit_belt_setting_bit_2 = 5,
    MC_unused_6 = 6,
    MC_unused_7 = 7,
    MC_unused_8 = 8
};

// The trailing ranges give the ids each parameter may take in messages; keep them in step with the
// Last*Id constants below.
typedef int32_t DigitalInputParameterIdType;     // 1..14
typedef int32_t DigitalOutputParameterIdType;    // 1..4
typedef int32_t SetPowerControlParameterIdType;  // 1..6 in reports, 1..4 switchable
typedef int32_t MotorOverloadStatusParameterIdType; // 1..4
typedef int32_t ExitBeltSettingType;             // 0..7
typedef int32_t FingerGuardStatusParameterType;  // 1 active
typedef int32_t ModeParameterType;               // 0 operational

// Upper keys handed to bitMap by the reply parsers. LastPowerControlId is 6 because reports carry
// six power controls even though only four are switchable.
const int32_t LastMachineConfigurationId = 8;
const int32_t LastDigitalInputId = 14;
const int32_t LastDigitalOutputId = 4;
const int32_t LastPowerControlId = 6;
const int32_t LastMotorOverloadId = 4;

// One motor as the board knows it. Tables copy it, commands fill in direction and speed, and
// MotorStatusReply fills status, direction and speed from a reply.
struct Motor
{
    int32_t hardwareId;
    // Holds a MotorType value and is compared against it to pick the status block layout.
    int32_t motorType;
    std::string description;
    int32_t direction; // 1 forward
    // Copied from the reply's status byte; the commands leave it as found in the table.
    int32_t status;
    // Only meaningful for VDC_HIGH_LOW_MOTOR; setBeltSpeed stores the caller's value unchanged.
    uint8_t speedPercentage;
};

// The one-byte end of frame, the media's delimiter.
const std::string& EndOfMessageStr();

std::string getMessageIdTypeDescription(MessageIdType id);
std::string getMessageResponseTypeDescription(MessageResponseType response);

} // namespace Version3Defs
} // namespace sco
} // namespace zarn
