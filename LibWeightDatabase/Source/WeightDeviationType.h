#pragma once

#include <cstdint>

// One learnt weight of an article and the spread reported around it, in grams.
struct WeightDeviationType
{
    int32_t weight = 0;
    int32_t deviation = 0;
};
