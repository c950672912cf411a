#pragma once

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "LibSql/Source/DBBaseHandlerConfig.h"
#include "LibWeightDatabase/Source/StatisticDatabase/Common/StatisticWeightDatabaseTypes.h"
#include "LibWeightDatabase/Source/StatisticDatabase/Common/WeightRange.h"
#include "LibWeightDatabase/Source/WeightDeviationType.h"

namespace zarn {
namespace sco {

class ConfigurationInterface;
class DBBaseHandler;
class ScopedQuery;
class WeightRangeCalculator;

// The statistic weight store: every learnt sample per barcode, the samples
// that wait outside every range, the learnt ranges and the time stamps of the
// daily work, in one SQLite file reached through the SQL layer.
//
// Every operation holds m_mutex (recursive) for its whole run, which also
// serialises the shared prepared statements. Lock order across the statistic
// database: the calculator's lock before the store's, everywhere; updateBulk
// therefore takes the calculator's lock before its own.
//
// After a failed init every operation checks the handle and its statements,
// logs ERROR and fails.
class StatisticWeightDatabaseController
{
public:
    // dataFolder: where the default file and the heuristic files of the
    // seeding are; "../dat" on a station.
    explicit StatisticWeightDatabaseController(const std::string& dataFolder = "../dat");
    virtual ~StatisticWeightDatabaseController();
    StatisticWeightDatabaseController(const StatisticWeightDatabaseController&) = delete;
    StatisticWeightDatabaseController& operator=(const StatisticWeightDatabaseController&) = delete;

    bool init(ConfigurationInterface* configuration, WeightRangeCalculator* calculator, bool test);
    bool initWeightStatisticTable(ConfigurationInterface* configuration);
    bool initWeightRangeTable(ConfigurationInterface* configuration);
    bool initLastSynchronizationTable(ConfigurationInterface* configuration);
    bool initLastBackupTable(ConfigurationInterface* configuration);
    bool initOutOfRangeWeightStatisticTable(ConfigurationInterface* configuration);

    // Seeding of a new store from the station's heuristic database.
    bool createInitialRangesFromHeuristicDatabase();
    bool createInitialRangesFromSqlite3Database();
    bool createInitialRangesFromTextDatabase(std::string path);

    // Samples and ranges.
    bool get(const std::string& barcode, WeightRangeList& ranges, OrderTypes order);
    bool get(const std::string& barcode, std::vector<WeightDeviationType>& weights);
    void update(const std::string& barcode, int weight);
    void updateOutOfRange(const std::string& barcode, int weight);
    bool remove(const std::string& barcode);
    void updateBulk(StatisticBulkList samples);
    bool getArticleWeights(const std::string& timestamp, const std::string& barcode, StatisticWeightList& weights);
    // One page of getArticleWeights(timestamp, "") in its order: the samples
    // of the barcodes after `after`, whole barcodes and about `rows` samples
    // (the empty barcode never comes). last: the page's last barcode, empty
    // once no barcode follows `after`. The lock is held for the page only.
    bool getArticleWeightsPage(const std::string& timestamp, const std::string& after, int rows,
                               StatisticBulkList& page, std::string& last);
    bool updateArticleWeights(const StatisticWeightList& weights);
    bool updateArticleWeightsHelper(const StatisticWeightList& weights);
    bool updateArticleWeightRange(const std::string& barcode, const WeightRangeList& ranges);
    // The calculator's write: nothing is written for a barcode without samples
    // (removed since the calculator read its ranges).
    bool updateCalculatedWeightRange(const std::string& barcode, const WeightRangeList& ranges);

    // Maintenance.
    bool cleanWeightRanges(int count, const std::string& timestamp, bool cleanAll);
    bool cleanWeightSamples();
    bool cleanOutOfRangeSamples(const std::string& timestamp);
    void setLastBackupTimestamp(LastTimestampType type, const std::string& timestamp);
    std::string getLastBackupTimestamp(LastTimestampType type);
    void setLastSynchronizationTimestamp(LastTimestampType type, const std::string& timestamp);
    std::string getLastSynchronizationTimestamp(LastTimestampType type);
    bool createDatabaseBackup();

    // The bounds rule of stored and new ranges: weight -/+ ceil(deviation) * factor.
    static void applyTolerance(WeightRange& range, int factor);

    const DBBaseHandlerConfig& getConfig() const { return m_config; }
    int getSampleLimit() const { return m_sampleLimit; }
    // The statement's text as init built it; empty when it was not built.
    std::string getQueryText(StatisticWeightQueries key) const;

private:
    // The statement when the handle is open and it was prepared; else null
    // after an ERROR naming the operation.
    ScopedQuery* query(StatisticWeightQueries key, const char* operation);
    bool handlerReady(const char* operation);
    bool bindAndExecute(ScopedQuery& query);
    void addQuery(StatisticWeightQueries key, const std::string& text);
    bool readCount(ScopedQuery& query, int& count);
    bool createTable(const char* table, const char* tableError, const char* barcodeIndex,
                     const char* barcodeIndexError, const char* timestampIndex, const char* timestampIndexError);
    bool insertSeedRange(const std::string& barcode, float weight, float deviation, int count);
    bool moveAcceptedOutOfRangeSamples(const std::string& barcode, float lower, float upper);
    void updateBulkLocked(const StatisticBulkList& samples);
    bool updateArticleWeightRangeLocked(const std::string& barcode, const WeightRangeList& ranges);
    bool fileExists(const std::string& path) const;

    std::recursive_mutex m_mutex;
    DBBaseHandlerConfig m_config;
    boost::shared_ptr<DBBaseHandler> m_handler;
    std::map<StatisticWeightQueries, boost::shared_ptr<ScopedQuery>> m_queries;
    int m_sampleLimit;
    int m_deviationToToleranceFactor;
    int m_outOfRangeAcceptanceCount;
    WeightRangeCalculator* m_calculator;
    std::array<bool, kStatisticWeightQueryCount> m_prepared;
    std::string m_dataFolder;
};

} // namespace sco
} // namespace zarn
