#pragma once

// Result of the weight logic's zero-point supervision. WEIGHT_NOT_EMPTY is
// never reported by the weight logic; the scales accept it from others.
enum WeightLogicStatus_t
{
    WEIGHT_OK = 0,
    WEIGHT_BELOW_MIN_THRESHOLD = 1,
    WEIGHT_ABOVE_MAX_THRESHOLD = 2,
    WEIGHT_NO_EMPTY = 3,
    WEIGHT_NON_ZERO_WEIGHTS = 4,
    WEIGHT_NOT_EMPTY = 5
};
