/*
 * Provides per-control-target lookup tables for the Version 3 board: belt motors, divider and
 * reference arm motors, overload descriptions, and power control and digital output ids. Each
 * function returns a reference to a function-local static that is built on its first call. The
 * both target is assembled from the exit and tunnel entries, so it lists everything either one
 * has. A target without a key in a table has none of that hardware, and callers use count() or
 * find() to test for it.
 */
#include "LibControlBoard/Source/Version3/Version3Interface.h"

namespace zarn {
namespace sco {

// Built on first use, so no static initialisation order matters.

const std::map<int32_t, Version3Interface::BeltMotors>& Version3Interface::ControlTargetBeltIdsToMotor()
{
    using namespace ControlBoardTypes;
    // The lambda runs once, on the first call; later calls return the same map.
    static const std::map<int32_t, BeltMotors> table = [] {
        // Both customer pack belt ids map to identical motor entries.
        const BeltMotors exit = {
            {BI_exit_belt_separator, {2, Version3Defs::VAC_MOTOR, "Exit belt separator", 1, 0, 100}},
            {BI_customer_pack_belt_1, {1, Version3Defs::VAC_MOTOR, "Customer pack belt 1", 1, 0, 100}},
            {BI_customer_pack_belt_2, {1, Version3Defs::VAC_MOTOR, "Customer pack belt 2", 1, 0, 100}},
        };
        const BeltMotors tunnel = {
            {BI_infeed_belt, {5, Version3Defs::VDC_HIGH_LOW_MOTOR, "Infeed belt", 1, 0, 100}},
            {BI_separation_rolls, {4, Version3Defs::VAC_MOTOR, "Separation rolls", 1, 0, 100}},
            {BI_separation_belt, {6, Version3Defs::VDC_HIGH_LOW_MOTOR, "Separation belt", 1, 0, 100}},
            {BI_scale_belt, {7, Version3Defs::VDC_HIGH_LOW_MOTOR, "Scale belt", 1, 0, 100}},
        };
        // insert does not overwrite keys that are already present. When the belt ids are distinct,
        // both ends up with all seven entries: three exit belts plus four tunnel belts.
        BeltMotors both = exit;
        both.insert(tunnel.begin(), tunnel.end());
        return std::map<int32_t, BeltMotors>{{CT_exit, exit}, {CT_tunnel, tunnel}, {CT_both, both}};
    }();
    return table;
}

const std::map<int32_t, Version3Defs::Motor>& Version3Interface::ControlTargetDividerArmToMotor()
{
    static const Version3Defs::Motor arm = {9, Version3Defs::VDC_FORWARD_BACKWARD_MOTOR, "Divider arm", 1, 0, 100};
    // There is no tunnel entry, so getDividerArmDirection returns DA_unknown for a tunnel target.
    static const std::map<int32_t, Version3Defs::Motor> table = {{CT_exit, arm}, {CT_both, arm}};
    return table;
}

const std::map<int32_t, Version3Defs::Motor>& Version3Interface::ControlTargetReferenceArmToMotor()
{
    // Tunnel only; its motor values match the divider arm except for the name, and neither exit
    // nor both has a reference arm.
    static const std::map<int32_t, Version3Defs::Motor> table = {
        {CT_tunnel, {9, Version3Defs::VDC_FORWARD_BACKWARD_MOTOR, "Reference arm", 1, 0, 100}}};
    return table;
}

const std::map<int32_t, std::map<Version3Defs::MotorOverloadStatusParameterIdType, std::string>>&
Version3Interface::ControlTargetMotorOverloadStatusDescriptions()
{
    // Keys are overload ids as reported by the board. An id not listed under the current target is
    // described as "unknown" in getMotorOverloadStatusDetails.
    static const std::map<int32_t, std::map<Version3Defs::MotorOverloadStatusParameterIdType, std::string>> table = {
        {CT_exit, {{1, "Customer pack belt"}, {2, "Exit belt separator"}}},
        {CT_tunnel, {{4, "Tunnel separation rolls"}}},
        {CT_both, {{1, "Customer pack belt"}, {2, "Exit belt separator"}, {4, "Tunnel separation rolls"}}},
    };
    return table;
}

const std::map<int32_t, std::map<Version3Defs::SetPowerControlParameterIdType, ControlBoardTypes::PowerControlType>>&
Version3Interface::ControlTargetPowerControlParametersToPowerControlIds()
{
    using namespace ControlBoardTypes;
    // Parameters 1 to 4 map one to one onto PC_output_1 to PC_output_4; the exit target has no
    // power outputs.
    static const std::map<Version3Defs::SetPowerControlParameterIdType, PowerControlType> outputs = {
        {1, PC_output_1}, {2, PC_output_2}, {3, PC_output_3}, {4, PC_output_4}};
    static const std::map<int32_t, std::map<Version3Defs::SetPowerControlParameterIdType, PowerControlType>> table = {
        {CT_tunnel, outputs}, {CT_both, outputs}};
    return table;
}

const std::map<int32_t, std::map<Version3Defs::DigitalOutputParameterIdType, ControlBoardTypes::DigitalOutputIdType>>&
Version3Interface::ControlTargetDigitalOutputParametersToPowerDigitalOutputIds()
{
    using namespace ControlBoardTypes;
    // Same one-to-one mapping for digital outputs, which likewise exist only for the tunnel and
    // both targets.
    static const std::map<Version3Defs::DigitalOutputParameterIdType, DigitalOutputIdType> outputs = {
        {1, DO_output_1}, {2, DO_output_2}, {3, DO_output_3}, {4, DO_output_4}};
    static const std::map<int32_t, std::map<Version3Defs::DigitalOutputParameterIdType, DigitalOutputIdType>> table =
        {{CT_tunnel, outputs}, {CT_both, outputs}};
    return table;
}

} // namespace sco
} // namespace zarn
