#pragma once

#include <cstdint>
#include <string>

#include "LibControlBoard/Source/ControlBoardTypes.h"

namespace zarn {
namespace sco {

// One input of a board: its bit (MKII) or input number (MKIII), the sensor it
// carries and a description for log lines.
struct SensorInfo
{
    int32_t hardwareId;
    ControlBoardTypes::SensorIdType sensorId;
    std::string description;

    bool operator<(const SensorInfo& other) const
    {
        return hardwareId != other.hardwareId ? hardwareId < other.hardwareId : sensorId < other.sensorId;
    }
};

} // namespace sco
} // namespace zarn
