#pragma once

#include <cstdint>

// Kind of abuse; the links translate newer values for older peers.
enum class AbuseType : int32_t
{
    UFO = 1,
    UCL = 2,
    JAM = 3,
    CNT = 4,
    INC = 5,
    TBA = 6,
    FULL = 7,
    CFT = 8,
    IST = 9,
    INV = 10,
    MANTB = 11,
    MISSTB = 12,
    TWC = 13,
    IB = 14
};
