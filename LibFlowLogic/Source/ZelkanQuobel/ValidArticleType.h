#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "LibFlowLogic/Source/ZelkanQuobel/StaticWeightToleranceType.h"
#include "LibWeightDatabase/Source/WeightRangeMinMax.h"

// One scanned article as the flow logic registers it from the POS's valid
// article.
struct ValidArticleType
{
    // For a weight-priced barcode the POS link has already recomputed the check digit.
    std::string barcode;
    bool weightSuppression = false;
    bool weightPriced = false;
    int32_t weight = 0; // grams, announced by the POS for a weight-priced article
    std::string articleName;
    StaticWeightToleranceType weightTolerance = StaticWeightToleranceType::NONE;
    bool age = false;
    bool bypass = false;
    uint32_t count = 1;
    bool lowWeight = false;
    bool accept = false;
    uint32_t ageLevel = 0;
    bool internalFlag = false;
    std::vector<WeightRangeMinMax> weightRanges; // in the order the POS sent them
};
