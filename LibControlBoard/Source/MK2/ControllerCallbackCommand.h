#pragma once

#include <cstdint>

namespace zarn {
namespace sco {
namespace ControllerCallbackCommand {

// What the MKII parser tells its driver.
enum CommandType : int32_t
{
    ACK_RECEIVED = 0,
    RESTART_MACHINE = 1,
    SENSOR_PROBLEM = 2,
    MACHINE_ON = 3,
    VOLTAGE_24V_OK = 4
};

} // namespace ControllerCallbackCommand
} // namespace sco
} // namespace zarn
