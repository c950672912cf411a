#pragma once

#include <cstdint>

// One weight range in grams: average - tolerance .. average + tolerance, bounds included.
struct WeightToleranceType
{
    int32_t average = 0;
    int32_t tolerance = 0;
};
