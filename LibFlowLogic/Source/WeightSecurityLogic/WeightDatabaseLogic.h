#pragma once

#include <string>
#include <vector>

#include "LibFlowLogic/Source/WeightSecurityLogic/WeightDatabaseLogicCfg.h"
#include "LibWeightDatabase/Source/WeightDeviationType.h"
#include "LibWeightDatabase/Source/WeightRangeMinMax.h"

namespace zarn {
namespace sco {

class WeightDatabaseControlInterface;

// The security handlers' view of the learnt article weights. Shared by the
// front and the handler in force; the weight database is not owned.
// Until the look-ups are filled in, it knows no weights.
class WeightDatabaseLogic
{
public:
    WeightDatabaseLogic(WeightDatabaseControlInterface* weightDatabase, const WeightDatabaseLogicCfg& cfg);
    virtual ~WeightDatabaseLogic();
    WeightDatabaseLogic(const WeightDatabaseLogic&) = delete;
    WeightDatabaseLogic& operator=(const WeightDatabaseLogic&) = delete;

    virtual bool isLowWeightArticle(const std::string& barcode, const int& additional);
    virtual void getStoredWeight(const std::string& barcode, std::vector<WeightDeviationType>& weights);
    virtual bool hasStoredWeight(const std::string& barcode);
    virtual void getCalculatedWeightRangesMinMax(const std::string& barcode, std::vector<WeightRangeMinMax>& ranges);

    const WeightDatabaseLogicCfg& getCfg() const { return m_cfg; }
    WeightDatabaseControlInterface* getWeightDatabase() const { return m_weightDatabase; }

protected:
    WeightDatabaseControlInterface* m_weightDatabase;
    WeightDatabaseLogicCfg m_cfg;
};

} // namespace sco
} // namespace zarn
