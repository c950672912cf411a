#pragma once

#include "LibFlowLogic/Source/WeightSecurityLogic/SecurityLevelType.h"

// One weight security setting. A default record holds the settings the station
// starts with.
struct SecurityLevelParametersType
{
    SecurityLevelType level = 6;
    bool totalWeightCheck = false;
    int randomCheckPercentage = 0; // 0..100
    int randomCheckLevel = 6;      // 0..6
};
