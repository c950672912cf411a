#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "LibSql/Source/DBBaseHandlerConfig.h"
#include "LibWeightDatabase/Source/WeightRangeMinMax.h"

namespace zarn {
namespace sco {

class ConfigurationInterface;
class DBBaseHandler;
class ScopedQuery;

// Keeps the weight ranges the POS announces per barcode in
// "POS_weight_ranges.db"; each update replaces the barcode's ranges whole.
class WeightDatabasePOSWeightRangeController
{
public:
    enum POSWeightRangeQueries
    {
        INSERT_POS_WEIGHT_RANGE = 0,
        DELETE_POS_WEIGHT_RANGES = 1
    };

    WeightDatabasePOSWeightRangeController();
    virtual ~WeightDatabasePOSWeightRangeController();
    WeightDatabasePOSWeightRangeController(const WeightDatabasePOSWeightRangeController&) = delete;
    WeightDatabasePOSWeightRangeController& operator=(const WeightDatabasePOSWeightRangeController&) = delete;

    // Where a relative configured path and the default file live.
    void setDataFolder(const std::string& folder);
    virtual bool init(ConfigurationInterface* configuration);
    virtual void update(const std::string& barcode, const std::vector<WeightRangeMinMax>& ranges);

    const std::string& databaseName() const { return m_config.m_databaseName; }

private:
    bool replaceRanges(const std::string& barcode, const std::vector<WeightRangeMinMax>& ranges);

    std::mutex m_mutex;
    DBBaseHandlerConfig m_config;
    std::string m_dataFolder;
    boost::shared_ptr<DBBaseHandler> m_handler;
    std::map<POSWeightRangeQueries, boost::shared_ptr<ScopedQuery>> m_queries;
};

} // namespace sco
} // namespace zarn
