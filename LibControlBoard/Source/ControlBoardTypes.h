#pragma once

#include <cstdint>
#include <string>

// The side of the station the articles leave to. Configured and reported
// values are kept as plain integers with these meanings.
enum MachineDirectionType : int32_t
{
    MACHINE_DIRECTION_UNDEFINED = -1,
    MACHINE_DIRECTION_LEFT = 0,
    MACHINE_DIRECTION_RIGHT = 1
};

namespace zarn {
namespace sco {
namespace ControlBoardTypes {

// Belt motors; "all belts" means ids 0 to 6.
enum BeltIdType : int32_t
{
    BI_infeed_belt = 0,
    BI_separation_rolls = 1,
    BI_separation_belt = 2,
    BI_scale_belt = 3,
    BI_exit_belt_separator = 4,
    BI_customer_pack_belt_1 = 5,
    BI_customer_pack_belt_2 = 6
};

// Every speed request also carries a speed percentage (callers pass 100).
enum BeltSpeedType : int32_t
{
    BS_zero = 0,
    BS_low = 1,
    BS_high = 2
};

enum MotorDirectionType : int32_t
{
    MD_backward = 0,
    MD_forward = 1
};

// Photo sensors and board inputs. Ids 4 and 5 are the divider-arm position
// inputs; which side each stands for follows the board generation.
enum SensorIdType : int32_t
{
    SI_exit_bottom_1_belt_begin = 0,
    SI_exit_bottom_1_belt_end = 1,
    SI_exit_bottom_2_belt_begin = 2,
    SI_exit_bottom_2_belt_end = 3,
    SI_divider_arm_right = 4,
    SI_divider_arm_left = 5,
    SI_hardware_setting_1 = 6,
    SI_hardware_setting_2 = 7,
    SI_reference_arm_up = 8,
    SI_reference_arm_down = 9,
    SI_scale_belt = 10,
    SI_infeed_belt = 11,
    SI_exit_bottom_1_belt_angled = 12,
    SI_exit_bottom_2_belt_angled = 13
};

// Also the board-status argument: 0 board working, 1 board not working.
enum SensorStateType : int32_t
{
    SS_on = 0,
    SS_off = 1
};

enum LedIdType : int32_t
{
    LI_led_1 = 0,
    LI_led_2 = 1,
    LI_led_3 = 2,
    LI_led_4 = 3,
    LI_led_5 = 4
};

enum LedStateType : int32_t
{
    LS_on = 0,
    LS_off = 1
};

// Left and right on a dual-line exit, up and down on a single-line exit.
enum DividerArmDirectionType : int32_t
{
    DA_left = 0,
    DA_right = 1,
    DA_up = 2,
    DA_down = 3,
    DA_unknown = 4
};

enum ReferenceArmDirectionType : int32_t
{
    RA_up = 0,
    RA_down = 1,
    RA_between = 2, // neither end sensor active
    RA_unknown = 3  // no board can tell
};

// Switchable power outputs of an MKIII board; true in a status map is on.
enum PowerControlType : int32_t
{
    PC_output_1 = 0,
    PC_output_2 = 1,
    PC_output_3 = 2,
    PC_output_4 = 3
};

enum DigitalOutputIdType : int32_t
{
    DO_output_1 = 0,
    DO_output_2 = 1,
    DO_output_3 = 2,
    DO_output_4 = 3
};

enum DigitalOutputStateType : int32_t
{
    DS_off = 0,
    DS_on = 1
};

enum ControlBoardVersionType : int32_t
{
    CV_MKII = 0,
    CV_MKIII = 1
};

// What a board reports once it knows the station's build; -1 until known.
struct MachineConfiguration
{
    enum ExitBeltType : int32_t
    {
        EB_unknown = -1,
        EB_one_belt_dual_line = 0,
        EB_single_line = 1,
        EB_dual_line = 2,
        EB_third_customer = 3
    };

    ExitBeltType exitBeltType = EB_unknown;
    int32_t machineDirection = -1; // -1 undefined, 0 left, 1 right
    uint16_t additionalExitBeltLength = 0; // mm
};

// One belt motor as an MKIII board reports it; a report holds one per belt,
// ordered by belt id.
struct BeltMotorStatus
{
    BeltIdType beltId = BI_infeed_belt;
    BeltSpeedType speed = BS_zero;
    MotorDirectionType direction = MD_forward;
    float speedPercentage = 0.0f;

    bool operator<(const BeltMotorStatus& other) const { return beltId < other.beltId; }
};

} // namespace ControlBoardTypes

// A board's last known state, from which its hardware status is computed.
enum ControlBoardResponseStatusType : int32_t
{
    initializing = 0,
    ack = 1,
    nak = 2,
    sensor_error = 3,
    finger_guard = 4,
    V24_error = 5,
    machine_off = 6,
    machine_on = 7,
    V24_ok = 8,
    motor_overload = 9
};

// The configuration of one board, read by the module from section
// CONTROL_BOARD and copied into the board.
struct ControlBoardConfig
{
    std::string comPort;
    std::string machineType;
    std::string id;
    int32_t target = -1;
    int32_t nbrOfExtraCommands = 0;
    int32_t sensorStatusRequestIntervalMs = 0;
    bool blockAtFailure = false;
    int32_t communicationType = 0; // 0 serial line, 1 TCP
    int32_t tcpPort = 65010;
    std::string tcpAddress = "127.0.0.1";
    int32_t tcpCommunicationTimeoutS = 3;
    int32_t machineDirection = 0;
    bool forceReverseTunnelScaleBeltDirection = false;
};

} // namespace sco
} // namespace zarn
