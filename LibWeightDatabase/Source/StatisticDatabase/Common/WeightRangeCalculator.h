#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/asio/deadline_timer.hpp>
#include <boost/asio/io_service.hpp>
#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/thread/thread.hpp>

#include "LibWeightDatabase/Source/StatisticDatabase/Common/StatisticWeightDatabaseTypes.h"
#include "LibWeightDatabase/Source/StatisticDatabase/Common/WeightRange.h"

namespace zarn {
namespace sco {

class ConfigurationInterface;
class StatisticWeightDatabaseController;

// The range arithmetic of the statistic database: decides to which range of a
// barcode a new sample belongs, opens new ranges, recalculates young ranges
// from their samples and spreads the deviation of ranges with few samples.
// Its worker thread runs the queued single-sample updates and a check timer
// that runs the nightly recalculation and cleaning.
//
// Lock order: m_calculationMutex before the store's lock, on every path. The
// store's updateBulk takes lockCalculation() first and then calls
// updateMultipleWeightsLocked.
class WeightRangeCalculator
{
public:
    typedef std::function<boost::posix_time::ptime()> Clock;

    // checkInterval: period of the check timer. clock: local time to the
    // second, for the checks (the real clock when empty).
    explicit WeightRangeCalculator(std::chrono::milliseconds checkInterval = std::chrono::seconds(600),
                                   Clock clock = Clock());
    virtual ~WeightRangeCalculator();
    WeightRangeCalculator(const WeightRangeCalculator&) = delete;
    WeightRangeCalculator& operator=(const WeightRangeCalculator&) = delete;

    void init(StatisticWeightDatabaseController* controller, ConfigurationInterface* configuration);
    // Cancels the timer, stops the worker and joins it; queued updates are
    // dropped. Idempotent; also run by the destructor.
    void stop();

    // Queues the sample for the worker and returns at once; the flag has no effect.
    void notifyUpdatedWeight(const std::string& barcode, int weight, bool flag);
    // Handles the samples before it returns, under the calculation lock.
    void notifyUpdatedWeights(const StatisticWeightNotification& weights);

    std::unique_lock<std::mutex> lockCalculation();
    // The caller holds lockCalculation().
    void updateMultipleWeightsLocked(const StatisticWeightNotification& weights);

    void updateSingleWeight(std::string barcode, int weight, bool flag);
    void updateMultipleWeights(StatisticWeightNotification weights);
    void createNewWeightRange(int weight, WeightRangeList& ranges);
    void spreadDeviation(WeightRange& range, const WeightRangeList& ranges) const;
    bool recalcWeightRanges(const std::string& barcode, WeightRangeList& ranges);
    static bool calcAvgAndStdDev(const std::vector<int>& samples, float& mean, float& standardDeviation);
    static void calcTolerance(WeightRange& range, int factor);

    // Nightly work.
    void continousCalcTimerFunc(const boost::system::error_code& error);
    void performContinousRecalculation();
    void cleanDatabase();
    void cleanWeightRanges();
    // Runs the nightly work at once on the caller's thread, with its cut-offs
    // and the recorded run time taken from the given "%Y%m%d_%H%M%S" time
    // (the current local time when empty).
    void triggerWeightRangeCalculator(const std::string& simulatedNow);

    boost::posix_time::ptime getNextRecalculationTime();
    std::map<int, int> getRangeCleaningRules() const { return m_rangeCleaningRules; }
    int getFilterLength() const { return m_filterLength; }
    // Hi and lo of the deviation bounds of a weight.
    void deviationBounds(float weight, float& lo, float& hi) const;

private:
    void workerThread();
    void armTimer();
    void updateSingleWeightLocked(const std::string& barcode, int weight);
    // Step 4 of a single update on a found range: marks and recalculates a
    // young range.
    void handleFoundRange(const std::string& barcode, WeightRange& range, WeightRangeList& ranges, int weight);
    static WeightRange* firstContaining(WeightRangeList& ranges, int weight);
    boost::posix_time::ptime now() const;

    std::unique_ptr<boost::asio::io_service> m_ioService;
    std::unique_ptr<boost::asio::io_service::work> m_work;
    std::mutex m_calculationMutex;
    boost::asio::deadline_timer m_continuousCalcTimer;
    std::chrono::milliseconds m_checkInterval;
    boost::posix_time::ptime m_nextRecalculationTime;
    StatisticWeightDatabaseController* m_controller;
    int m_filterLength;
    float m_maxAbsoluteDeviation;
    float m_maxRelativeDeviation;
    float m_minAbsoluteDeviation;
    float m_minRelativeDeviation;
    std::map<int, int> m_rangeCleaningRules;
    int m_deviationToToleranceFactor;
    int m_cleanOutOfRangeSamplesDays;
    std::string m_simulatedNow;
    std::string m_recalculationTimeOfDay;
    Clock m_clock;
    std::mutex m_stopMutex;
    bool m_stopped;
    boost::thread m_workerThread; // last: started when everything else exists
};

} // namespace sco
} // namespace zarn
