#include "LibFlowLogic/Source/WeightSecurityLogic/WeightDatabaseLogic.h"

#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {

WeightDatabaseLogic::WeightDatabaseLogic(WeightDatabaseControlInterface* weightDatabase,
                                         const WeightDatabaseLogicCfg& cfg)
    : m_weightDatabase(weightDatabase), m_cfg(cfg)
{
    SCO_LOG("WeightDatabaseLogic", TRACE) << "Created weightDatabaseLogic";
}

WeightDatabaseLogic::~WeightDatabaseLogic() {}

bool WeightDatabaseLogic::isLowWeightArticle(const std::string&, const int&)
{
    return false;
}

void WeightDatabaseLogic::getStoredWeight(const std::string&, std::vector<WeightDeviationType>& weights)
{
    weights.clear();
}

bool WeightDatabaseLogic::hasStoredWeight(const std::string&)
{
    return false;
}

void WeightDatabaseLogic::getCalculatedWeightRangesMinMax(const std::string&, std::vector<WeightRangeMinMax>&) {}

} // namespace sco
} // namespace zarn
