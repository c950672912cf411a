#pragma once

#include <cstdint>
#include <set>
#include <string>

// One article of the article database as its text file describes it.
struct ArticleInfo_t
{
    // Fixed by the article file format: never renumber.
    enum FlagTypes : int
    {
        AUTOTB_DISABLE = 0,
        ATTENDANT = 1,
        BUNCH = 2,
        BYPASS = 3,
        CRATE = 4,
        CONNECT = 5,
        LOW_WEIGHT = 6,
        MODIFIER = 7,
        SKIP_WEIGHT_CHECK = 8,
        UNIT_PRICED = 9,
        WEIGHT_PRICED = 10,
        AGE = 11
    };

    std::string barcode;
    std::string description;
    std::string posId;
    std::set<std::string> bunchedEans;
    std::set<std::string> connectedEans;
    std::set<std::string> cratedEans;
    std::set<FlagTypes> flags;
    int32_t ageLimit = 0;
    float price = 0.0f;
};
