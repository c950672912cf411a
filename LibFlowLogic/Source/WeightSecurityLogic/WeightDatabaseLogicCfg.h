#pragma once

namespace zarn {
namespace sco {

// Settings of the weight database logic, read by the flow-logic module.
struct WeightDatabaseLogicCfg
{
    int deviationToToleranceFactor = 3;
    int lowWeightArticleThreshold = 10; // grams
};

} // namespace sco
} // namespace zarn
