#pragma once

#include <cstdint>

// One weight range of an article as the POS announces it, in grams.
struct WeightRangeMinMax
{
    int32_t min = 0;
    int32_t max = 0;
};
