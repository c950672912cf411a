#pragma once

#include <cstdint>

// Operating mode of the station.
enum class ModeType : int32_t
{
    SCO = 0,
    CASHIER = 1,
    LEARNING = 2,
    MANUAL_CALIBRATION = 3
};
