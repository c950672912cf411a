#pragma once

#include <cstdint>

// Tolerance class the POS gives a weight-priced article; NONE when it gave none.
enum class StaticWeightToleranceType : int32_t
{
    NONE = 0,
    MIN = 1,
    MID = 2,
    MAX = 3
};
