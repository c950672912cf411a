/*
 * Keeps each barcode's weight ranges in step with its samples. Single updates are queued to a
 * private worker thread, while bulk updates and triggered runs execute on the caller's thread. A
 * timer on the same worker checks at a fixed interval whether the daily recalculation is due.
 * Every calculation step holds m_calculationMutex, so these paths never interleave. A new sample
 * either opens a range, sized by spreadDeviation and calcTolerance, or marks the range that
 * contains it, which recalcWeightRanges then rebuilds from the stored samples. init wires the
 * controller and arms the timer.
 */
#include "LibWeightDatabase/Source/StatisticDatabase/Common/WeightRangeCalculator.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <exception>

#include <boost/asio/error.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include "LibConfiguration/Source/ConfigurationInterface.h"
#include "LibLogger/Source/LogText.h"
#include "LibLogger/Source/Logger.h"
#include "LibUtilities/Source/Time.h"
#include "LibWeightDatabase/Source/StatisticDatabase/Common/DailySchedule.h"
#include "LibWeightDatabase/Source/HeuristicDatabase/WeightStorageAlgorithms.h"
#include "LibWeightDatabase/Source/StatisticDatabase/Common/StatisticWeightDatabaseController.h"

namespace zarn {
namespace sco {

namespace {

const char* const kComponent = "WeightRangeCalculator";
const char* const kDatabase = "WeightDatabase";
// Used until init reads RANGE_RECALCULATION_TIME.
const char* const kDefaultRecalculationTime = "04:00";

// The heuristic filter's factors, indexed by sample count: 0 and 1 are a
// tolerance of their own, the rest widen a deviation from few samples.
float spreadFactor(int count)
{
    typedef weightDatabase::WeightStorageAlgorithms Filter;
    // Negative counts take the factor for 0; counts past the table get 1.0, which leaves the
    // deviation as it is.
    if (count < 0)
    {
        return Filter::SAMPLE_COUNT_FACTORS[0];
    }
    if (count >= Filter::kFactorCount)
    {
        return 1.0F;
    }
    return Filter::SAMPLE_COUNT_FACTORS[count];
}

// One line after every step-th item and after the last; step is n below 100
// items, else a hundredth of n.
bool progressDue(size_t i, size_t n)
{
    // E.g. n = 40 gives step 40, so only i = 40 logs; n = 250 gives step 2, so i = 2, 4, ..., 250
    // log. Callers count i from 1.
    const size_t step = n < 100 ? n : n / 100;
    return i == n || (step != 0 && i % step == 0);
}

} // namespace

// The work object keeps run() from returning while nothing is queued. The worker thread starts in
// the initializer list, so the io_service runs from construction on; the timer is armed only once
// init posts armTimer.
WeightRangeCalculator::WeightRangeCalculator(std::chrono::milliseconds checkInterval, Clock clock)
    : m_ioService(new boost::asio::io_service())
    , m_work(new boost::asio::io_service::work(*m_ioService))
    , m_continuousCalcTimer(*m_ioService)
    , m_checkInterval(checkInterval)
    , m_nextRecalculationTime(Time::getNextOccurenceOfAbsoluteTimeOfDay(kDefaultRecalculationTime))
    , m_controller(nullptr)
    , m_filterLength(12)
    , m_maxAbsoluteDeviation(0.0F)
    , m_maxRelativeDeviation(0.0F)
    , m_minAbsoluteDeviation(0.0F)
    , m_minRelativeDeviation(0.0F)
    , m_deviationToToleranceFactor(3)
    , m_cleanOutOfRangeSamplesDays(21)
    , m_recalculationTimeOfDay(kDefaultRecalculationTime)
    , m_clock(clock)
    , m_stopped(false)
    , m_workerThread([this]() { workerThread(); })
{
}

// Stops and joins the worker before the members it uses are destroyed.
WeightRangeCalculator::~WeightRangeCalculator()
{
    stop();
}

// Idempotent: m_stopMutex and m_stopped let the destructor call it after an explicit stop.
void WeightRangeCalculator::stop()
{
    std::lock_guard<std::mutex> stopLock(m_stopMutex);
    if (m_stopped)
    {
        return;
    }
    m_stopped = true;
    SCO_LOG(kComponent, TRACE) << "Stopping WeightRangeCalculator";
    try
    {
        // The timer belongs to the worker: it is cancelled once the worker has ended.
        m_ioService->stop();
        SCO_LOG(kComponent, TRACE) << "Stopping WeightRangeCalculator: ioService.stop() finished";
        // Stopping the io_service makes run() return and leaves queued handlers unrun, queued
        // single-weight updates among them. The interrupt reaches a handler that is at a boost
        // interruption point.
        m_work.reset();
        SCO_LOG(kComponent, TRACE) << "Stopping WeightRangeCalculator: work.reset() finished";
        m_workerThread.interrupt();
        SCO_LOG(kComponent, TRACE) << "Stopping WeightRangeCalculator: m_workerThread.interrupt() finished";
        if (m_workerThread.joinable())
        {
            m_workerThread.join();
        }
        SCO_LOG(kComponent, TRACE) << "Stopping WeightRangeCalculator: m_workerThread.join() finished";
        boost::system::error_code ignored;
        m_continuousCalcTimer.cancel(ignored);
    }
    catch (const std::exception& e)
    {
        SCO_LOG(kComponent, ERROR) << "Unexpected exception caught in WeightRangeCalculator stop: " << e.what();
    }
    SCO_LOG(kComponent, TRACE) << "WeightRangeCalculator stopped";
}

// Runs the io_service until stop. An interruption ends the thread quietly; any other error is
// logged and also ends it, after which no queued update or timer check runs.
void WeightRangeCalculator::workerThread()
{
    SCO_LOG(kComponent, TRACE) << "Worker service thread started";
    try
    {
        boost::system::error_code error;
        m_ioService->run(error);
        if (error)
        {
            throw boost::system::system_error(error);
        }
    }
    catch (const boost::thread_interrupted&)
    {
        SCO_LOG(kComponent, TRACE) << "WeightRangeCalculator worker thread was stopped";
    }
    catch (const std::exception& e)
    {
        SCO_LOG(kComponent, ERROR) << "Unexpected exception caught in WeightRangeCalculator worker thread: "
                                   << e.what();
    }
}

// A clock passed to the constructor replaces local time, so tests can move the schedule.
boost::posix_time::ptime WeightRangeCalculator::now() const
{
    return m_clock ? m_clock() : Time::localTimeToSecond();
}

// Without a configuration the deviation limits take their key defaults, while filter length 12,
// tolerance factor 3, 21 days and 04:00 stay as the constructor set them. Each call posts another
// armTimer.
void WeightRangeCalculator::init(StatisticWeightDatabaseController* controller, ConfigurationInterface* configuration)
{
    m_controller = controller;
    if (configuration != nullptr)
    {
        m_filterLength = configuration->getValue(ConfigurationKey("STORAGE", "FILTER_LENGTH"), 12);
        m_maxAbsoluteDeviation = static_cast<float>(
            configuration->getValue(ConfigurationKey("STORAGE", "MAX_ABSOLUTE_DEVIATION"), 5.5));
        m_maxRelativeDeviation = static_cast<float>(
            configuration->getValue(ConfigurationKey("STORAGE", "MAX_RELATIVE_DEVIATION"), 0.2));
        m_minAbsoluteDeviation = static_cast<float>(
            configuration->getValue(ConfigurationKey("STORAGE", "MIN_ABSOLUTE_DEVIATION"), 1.0));
        m_minRelativeDeviation = static_cast<float>(
            configuration->getValue(ConfigurationKey("STORAGE", "MIN_RELATIVE_DEVIATION"), 0.01));
        m_deviationToToleranceFactor =
            configuration->getValue(ConfigurationKey("FLOW", "DEVIATION_TO_TOLERANCE_FACTOR"), 3);
        m_recalculationTimeOfDay = configuration->getValue(ConfigurationKey("STORAGE", "RANGE_RECALCULATION_TIME"),
                                                           std::string(kDefaultRecalculationTime));
    }
    else
    {
        // Without settings the defaults of the keys apply.
        m_maxAbsoluteDeviation = 5.5F;
        m_maxRelativeDeviation = 0.2F;
        m_minAbsoluteDeviation = 1.0F;
        m_minRelativeDeviation = 0.01F;
    }

    const std::string last =
        m_controller != nullptr ? m_controller->getLastSynchronizationTimestamp(RANGE_RECALCULATION) : std::string();
    // firstRun gets the due time from the configured time of day, the last recalculation stamp and
    // now, and reports whether the previous run was missed.
    const DailySchedule::FirstRun run = DailySchedule::firstRun(m_recalculationTimeOfDay, last, now());
    {
        // Under the lock because the getter and the timer handler read this time on other threads.
        std::lock_guard<std::mutex> lock(m_calculationMutex);
        m_nextRecalculationTime = run.due;
    }
    if (run.missed)
    {
        SCO_LOG(kComponent, WARNING) << "Last recalculation " << run.previous << " was not made as expected.";
    }
    SCO_LOG(kComponent, DEBUG) << "Set next recalculation time to " << run.due;

    m_rangeCleaningRules.clear();
    if (configuration != nullptr)
    {
        // Columns are read in pairs, at most 100, until either key lacks the column. INT_MAX is
        // the missing marker, so a configured INT_MAX also ends the list. E.g. counts 1 and 5 with
        // days 7 only yield the single rule (1, 7).
        for (unsigned column = 0; column < 100; ++column)
        {
            const int count =
                configuration->getValueColumn(ConfigurationKey("STORAGE", "CLEAN_WEIGHT_RANGE_COUNT"), column, INT_MAX);
            const int days =
                configuration->getValueColumn(ConfigurationKey("STORAGE", "CLEAN_WEIGHT_RANGE_DAYS"), column, INT_MAX);
            if (count == INT_MAX || days == INT_MAX)
            {
                break;
            }
            m_rangeCleaningRules.insert(std::make_pair(count, days)); // the first column of a count wins
        }
        m_cleanOutOfRangeSamplesDays =
            configuration->getValue(ConfigurationKey("STORAGE", "CLEAN_OUT_OF_RANGE_SAMPLES_DAYS"), 21);
    }
    if (m_rangeCleaningRules.empty())
    {
        // Also the rules when no configuration was passed.
        m_rangeCleaningRules = {{1, 7}, {5, 28}, {1000, 365}};
    }
    // Armed on the worker, which alone touches the timer from now on.
    m_ioService->post([this]() { armTimer(); });
}

boost::posix_time::ptime WeightRangeCalculator::getNextRecalculationTime()
{
    std::lock_guard<std::mutex> lock(m_calculationMutex);
    return m_nextRecalculationTime;
}

// Each arm replaces any wait still pending. It is called only on the worker: from init's post and
// at the end of every timer handler.
void WeightRangeCalculator::armTimer()
{
    boost::system::error_code ignored;
    m_continuousCalcTimer.expires_from_now(boost::posix_time::milliseconds(m_checkInterval.count()), ignored);
    m_continuousCalcTimer.async_wait([this](const boost::system::error_code& error) { continousCalcTimerFunc(error); });
}

// Every completion re-arms, a cancelled wait included, so the check repeats until stop halts the
// io_service.
void WeightRangeCalculator::continousCalcTimerFunc(const boost::system::error_code& error)
{
    {
        std::lock_guard<std::mutex> lock(m_calculationMutex);
        try
        {
            if (error)
            {
                if (error != boost::asio::error::operation_aborted)
                {
                    SCO_LOG(kComponent, ERROR) << "System status timer error: " << error.category().name() << ":"
                                               << error.value();
                }
            }
            else if (DailySchedule::isDue(m_nextRecalculationTime, now()))
            {
                SCO_LOG(kComponent, INFO) << "Timer trigged calculation and cleaning of weight ranges";
                // Cleaning runs first, so expired samples are gone before ranges are rebuilt. The
                // recalculation reads the RANGE_RECALCULATION stamp, so the new stamp is written
                // only after it. If a step throws, the due time is not advanced and the next check
                // repeats the whole run.
                cleanDatabase();
                performContinousRecalculation();
                cleanWeightRanges();
                if (m_controller != nullptr)
                {
                    m_controller->setLastSynchronizationTimestamp(RANGE_RECALCULATION,
                                                                  Time::toTimestampString(now()));
                }
                m_nextRecalculationTime = DailySchedule::followingDay(m_nextRecalculationTime);
            }
        }
        catch (const std::exception& e)
        {
            SCO_LOG(kComponent, ERROR) << "Unexpected exception caught in the recalculation check: " << e.what();
        }
        SCO_LOG(kComponent, INFO) << "Timer trigged to check if it is time for recalculation.  Recalc_time="
                                  << m_nextRecalculationTime;
    }
    armTimer();
}

// Runs the timer's three steps on the caller's thread. The reference time for the age limits is
// simulatedNow, or the current local stamp when none is given, and that time is also written as
// the last recalculation. The scheduled due time stays as it is.
void WeightRangeCalculator::triggerWeightRangeCalculator(const std::string& simulatedNow)
{
    std::lock_guard<std::mutex> lock(m_calculationMutex);
    m_simulatedNow = simulatedNow.empty() ? Time::getLocalTimestampString() : simulatedNow;
    SCO_LOG(kComponent, DEBUG) << "Trigger timestamp. Simulated now time=" << simulatedNow;
    try
    {
        cleanDatabase();
        performContinousRecalculation();
        cleanWeightRanges();
        if (m_controller != nullptr)
        {
            m_controller->setLastSynchronizationTimestamp(RANGE_RECALCULATION, m_simulatedNow);
        }
    }
    catch (const std::exception& e)
    {
        SCO_LOG(kComponent, ERROR) << "Unexpected exception caught in the triggered recalculation: " << e.what();
    }
    // Cleared so the timer's later runs do not reuse the simulated time.
    m_simulatedNow.clear();
}

// First removes out-of-range samples older than CLEAN_OUT_OF_RANGE_SAMPLES_DAYS (21 by default)
// before the reference time, then runs the controller's own weight sample cleaning.
void WeightRangeCalculator::cleanDatabase()
{
    if (m_controller == nullptr)
    {
        return;
    }
    Time::AgeOfTimestamp age;
    age.days = m_cleanOutOfRangeSamplesDays;
    m_controller->cleanOutOfRangeSamples(Time::getPastTimestamp(age, m_simulatedNow));
    m_controller->cleanWeightSamples();
}

void WeightRangeCalculator::cleanWeightRanges()
{
    if (m_controller == nullptr)
    {
        return;
    }
    // Rules go from the largest count down, and only the first one visited passes cleanAll; a rule
    // with a count below 1 is skipped but still uses up that flag. With the default rules the
    // controller gets (1001, 365 days back, true), (6, 28 days back, false) and (2, 7 days back,
    // false).
    bool largest = true;
    for (auto rule = m_rangeCleaningRules.rbegin(); rule != m_rangeCleaningRules.rend(); ++rule)
    {
        const bool cleanAll = largest;
        largest = false;
        if (rule->first < 1)
        {
            SCO_LOG(kComponent, WARNING)
                << "Configured count for weight range cleaning can not be less than 1. Count=" << rule->first;
            continue;
        }
        Time::AgeOfTimestamp age;
        age.days = rule->second;
        // The largest count is below INT_MAX: a missing column ends the rules.
        m_controller->cleanWeightRanges(rule->first + 1, Time::getPastTimestamp(age, m_simulatedNow), cleanAll);
    }
}

// Takes the samples the controller reports for the last recalculation stamp and rebuilds only the
// ranges those samples touch.
void WeightRangeCalculator::performContinousRecalculation()
{
    if (m_controller == nullptr)
    {
        return;
    }
    SCO_LOG(kDatabase, DEBUG) << "Perform continuous recalculation. Getting last recalculation time";
    const std::string last = m_controller->getLastSynchronizationTimestamp(RANGE_RECALCULATION);
    StatisticWeightList newSamples;
    if (!m_controller->getArticleWeights(last, "", newSamples))
    {
        return;
    }
    for (const auto& entry : newSamples)
    {
        const std::string& barcode = entry.first;
        SCO_LOG(kDatabase, DEBUG) << "Barcode=" << peerLogText(barcode) << " contains " << entry.second.size()
                                  << " new samples since last calc";
        WeightRangeList ranges;
        m_controller->get(barcode, ranges, ORDER_BY_COUNT);
        bool recalculate = false;
        for (int weight : entry.second)
        {
            // A weight outside every range opens a new one, appended to the list, so later samples
            // of the same barcode in this pass can fall into it.
            WeightRange* range = firstContaining(ranges, weight);
            if (range == nullptr)
            {
                createNewWeightRange(weight, ranges);
                recalculate = true;
            }
            else if (range->timestamp <= last)
            {
                SCO_LOG(kDatabase, DEBUG) << "The range was updated " << range->timestamp
                                          << ". Older than last recalc " << last;
                range->recalculate = true;
                recalculate = true;
            }
        }
        if (recalculate)
        {
            SCO_LOG(kDatabase, DEBUG) << "Recalc barcode=" << peerLogText(barcode);
            // The list, new ranges included, is written only when recalcWeightRanges rebuilt some
            // range, so nothing is written when the barcode's samples can't be found.
            if (recalcWeightRanges(barcode, ranges))
            {
                m_controller->updateCalculatedWeightRange(barcode, ranges);
            }
        }
        else
        {
            SCO_LOG(kDatabase, DEBUG) << "No range to recalc for barcode=" << peerLogText(barcode);
        }
    }
}

void WeightRangeCalculator::notifyUpdatedWeight(const std::string& barcode, int weight, bool flag)
{
    std::string copy(barcode);
    // Returns at once and the update runs later on the worker, so the barcode is copied into the
    // task rather than referenced.
    m_ioService->post([this, copy, weight, flag]() {
        try
        {
            updateSingleWeight(copy, weight, flag);
        }
        catch (const std::exception& e)
        {
            SCO_LOG(kComponent, ERROR) << "Unexpected exception caught in a single weight update: " << e.what();
        }
    });
}

void WeightRangeCalculator::notifyUpdatedWeights(const StatisticWeightNotification& weights)
{
    // Unlike the single update, this runs on the caller's thread and blocks until the whole batch
    // is done; the batch is copied into updateMultipleWeights' parameter.
    updateMultipleWeights(weights);
}

std::unique_lock<std::mutex> WeightRangeCalculator::lockCalculation()
{
    // Hands out a held lock on the mutex every calculation step takes, keeping the worker,
    // triggers and bulk updates out until it is released.
    return std::unique_lock<std::mutex>(m_calculationMutex);
}

void WeightRangeCalculator::updateSingleWeight(std::string barcode, int weight, bool /*flag*/)
{
    std::lock_guard<std::mutex> lock(m_calculationMutex);
    updateSingleWeightLocked(barcode, weight);
}

WeightRange* WeightRangeCalculator::firstContaining(WeightRangeList& ranges, int weight)
{
    // First match in list order, bounds inclusive; where ranges overlap, the earlier one in the
    // controller's count order takes the weight.
    for (WeightRange& range : ranges)
    {
        if (range.min <= weight && weight <= range.max)
        {
            return &range;
        }
    }
    return nullptr;
}

void WeightRangeCalculator::handleFoundRange(const std::string& barcode, WeightRange& range, WeightRangeList& ranges,
                                             int weight)
{
    SCO_LOG(kDatabase, DEBUG) << "Weight w=" << weight << " found in range id=" << range.id << " max=" << range.max
                              << " min=" << range.min;
    // A range with fewer than FILTER_LENGTH samples is rebuilt at once from all stored samples,
    // and the whole list is written back when that changed anything.
    if (range.count < m_filterLength)
    {
        SCO_LOG(kDatabase, DEBUG) << "Range count=" << range.count << " indicates recalculation";
        range.recalculate = true;
        if (recalcWeightRanges(barcode, ranges))
        {
            m_controller->updateCalculatedWeightRange(barcode, ranges);
        }
    }
    // A mature range waits for the nightly recalculation.
}

void WeightRangeCalculator::updateSingleWeightLocked(const std::string& barcode, int weight)
{
    SCO_LOG(kComponent, DEBUG) << "Update Single weight";
    if (m_controller == nullptr)
    {
        return;
    }
    WeightRangeList ranges;
    m_controller->get(barcode, ranges, ORDER_BY_COUNT);
    WeightRange* range = ranges.empty() ? nullptr : firstContaining(ranges, weight);
    // A weight outside every range gets a new range written without recalculation, sized by
    // spreadDeviation and calcTolerance alone.
    if (range == nullptr)
    {
        // Not written when a removal since the sample was queued took it.
        createNewWeightRange(weight, ranges);
        m_controller->updateCalculatedWeightRange(barcode, ranges);
        return;
    }
    handleFoundRange(barcode, *range, ranges, weight);
}

void WeightRangeCalculator::updateMultipleWeights(StatisticWeightNotification weights)
{
    std::lock_guard<std::mutex> lock(m_calculationMutex);
    updateMultipleWeightsLocked(weights);
}

// Works in three passes. It fetches each distinct barcode's ranges once, checks every (barcode,
// weight) against a fresh copy of that snapshot, then creates ranges for the weights that fit
// none. Because each entry copies the snapshot, changes written for one entry are not seen by the
// next entry of the same barcode; each pending weight's write carries the snapshot plus its one
// new range.
void WeightRangeCalculator::updateMultipleWeightsLocked(const StatisticWeightNotification& weights)
{
    SCO_LOG(kComponent, DEBUG) << "Update Multiple weights (amount: " << weights.size() << ")";
    if (m_controller == nullptr)
    {
        return;
    }
    std::map<std::string, WeightRangeList> fetched;
    for (const auto& entry : weights)
    {
        // operator[] inserts one empty list per distinct barcode; entries come ordered by barcode,
        // then weight.
        fetched[entry.first.first];
    }
    size_t i = 0;
    for (auto& barcode : fetched)
    {
        m_controller->get(barcode.first, barcode.second, ORDER_BY_COUNT);
        ++i;
        if (progressDue(i, fetched.size()))
        {
            SCO_LOG(kComponent, DEBUG) << "updateMultipleWeights - Retrieved weight ranges for " << i << "/"
                                       << fetched.size() << " items";
        }
    }

    std::vector<std::pair<std::string, int>> pending;
    i = 0;
    for (const auto& entry : weights)
    {
        const std::string& barcode = entry.first.first;
        const int weight = entry.first.second;
        const auto found = fetched.find(barcode);
        WeightRangeList copy;
        if (found != fetched.end())
        {
            // Copying a WeightRange drops its samples, so recalcWeightRanges starts each copy with
            // none.
            copy = found->second;
        }
        WeightRange* range = copy.empty() ? nullptr : firstContaining(copy, weight);
        if (range == nullptr)
        {
            // Deferred until all existing ranges have been checked.
            pending.emplace_back(barcode, weight);
        }
        else
        {
            handleFoundRange(barcode, *range, copy, weight);
        }
        ++i;
        if (progressDue(i, weights.size()))
        {
            SCO_LOG(kComponent, DEBUG) << "updateMultipleWeights - Checked and updated existing weight ranges for "
                                       << i << "/" << weights.size() << " items";
        }
    }

    i = 0;
    for (const auto& entry : pending)
    {
        const auto found = fetched.find(entry.first);
        WeightRangeList copy;
        if (found != fetched.end())
        {
            copy = found->second;
        }
        createNewWeightRange(entry.second, copy);
        m_controller->updateCalculatedWeightRange(entry.first, copy);
        ++i;
        if (progressDue(i, pending.size()))
        {
            SCO_LOG(kComponent, DEBUG) << "updateMultipleWeights - Created new weight ranges for " << i << "/"
                                       << pending.size() << " items";
        }
    }
}

void WeightRangeCalculator::deviationBounds(float weight, float& lo, float& hi) const
{
    // Bounds use the weight truncated to whole grams and made positive through long long, so the
    // lowest int does not overflow. With the defaults, 250 g gives lo max(2.5, 1.0) = 2.5 and hi
    // max(50, 5.5) = 50; 10 g gives lo 1.0 and hi 5.5.
    const long long truncated = saturatingGrams(weight);
    const float a = static_cast<float>(truncated < 0 ? -truncated : truncated);
    const float relativeLo = a * m_minRelativeDeviation;
    lo = relativeLo > m_minAbsoluteDeviation ? relativeLo : m_minAbsoluteDeviation;
    const float relativeHi = a * m_maxRelativeDeviation;
    hi = relativeHi > m_maxAbsoluteDeviation ? relativeHi : m_maxAbsoluteDeviation;
}

void WeightRangeCalculator::spreadDeviation(WeightRange& range, const WeightRangeList& ranges) const
{
    float lo = 0.0F;
    float hi = 0.0F;
    deviationBounds(range.weight, lo, hi);
    // Starts from the stored deviation, or from hi for a range without samples. Below
    // FILTER_LENGTH a zero becomes 1; the count's heuristic factor then widens it, or it takes the
    // largest deviation in the list, at least lo.
    float d = range.count > 0 ? range.deviation : hi;
    if (range.count < m_filterLength)
    {
        if (d == 0.0F)
        {
            d = 1.0F;
        }
        // A new range (id 0) gets the factor only on an empty list; alone in the list after its
        // creation, it falls to the branch below and keeps its own deviation, at least lo.
        if (ranges.empty() || (ranges.size() == 1 && range.id != 0))
        {
            SCO_LOG(kComponent, DEBUG) << "Spread deviation=" << d << " according to heuristic spread";
            d *= spreadFactor(range.count);
            SCO_LOG(kComponent, DEBUG) << "Spreaded deviation=" << d;
        }
        else
        {
            d = lo;
            for (const WeightRange& other : ranges)
            {
                d = std::max(d, other.deviation);
            }
        }
    }
    // E.g. a new 250 g range on an empty list with default settings has count 1, so d starts at 0,
    // becomes 1, is multiplied by the count-1 factor and is then held within [2.5, 50].
    range.deviation = std::min(hi, std::max(lo, d));
}

void WeightRangeCalculator::calcTolerance(WeightRange& range, int factor)
{
    // Delegates to the controller's static applyTolerance with the given factor.
    StatisticWeightDatabaseController::applyTolerance(range, factor);
}

void WeightRangeCalculator::createNewWeightRange(int weight, WeightRangeList& ranges)
{
    // The spread is computed against the ranges already there, before the new one is appended, so
    // spreadDeviation treats it as a range without a row.
    WeightRange range;
    range.id = 0;
    range.weight = static_cast<float>(weight);
    range.deviation = 0.0F;
    range.count = 1;
    range.timestamp = Time::getLocalTimestampString();
    range.recalculate = true;
    spreadDeviation(range, ranges);
    calcTolerance(range, m_deviationToToleranceFactor);
    SCO_LOG(kDatabase, DEBUG) << "Create new weight range with weight=" << weight
                              << " and deviation=" << range.deviation;
    ranges.push_back(std::move(range));
}

bool WeightRangeCalculator::calcAvgAndStdDev(const std::vector<int>& samples, float& mean, float& standardDeviation)
{
    // Population figures, dividing by n: samples 248, 250 and 252 give mean 250 and deviation
    // sqrt(8 / 3) ≈ 1.63. An empty list returns false and leaves both outputs untouched.
    if (samples.empty())
    {
        return false;
    }
    const float n = static_cast<float>(samples.size());
    float sum = 0.0F;
    for (int sample : samples)
    {
        sum += static_cast<float>(sample);
    }
    const float average = sum / n;
    float squares = 0.0F;
    for (int sample : samples)
    {
        const float difference = average - static_cast<float>(sample);
        squares += difference * difference;
    }
    mean = average;
    standardDeviation = std::sqrt(squares / n);
    SCO_LOG(kComponent, DEBUG) << "Calculated avg=" << mean << " stddev=" << standardDeviation;
    return true;
}

// Gives each stored sample of the barcode to the first range containing it, dropping samples
// outside all ranges, then rebuilds the marked ranges from their samples. A mature range with
// fewer than FILTER_LENGTH samples is unmarked and kept as it was. Returns whether any range was
// rebuilt, and false when the barcode has no samples.
bool WeightRangeCalculator::recalcWeightRanges(const std::string& barcode, WeightRangeList& ranges)
{
    StatisticWeightList samples;
    m_controller->getArticleWeights("", barcode, samples);
    const auto found = samples.find(barcode);
    if (found == samples.end())
    {
        SCO_LOG(kDatabase, WARNING) << "There was no statistic samples for barcode=" << peerLogText(barcode);
        return false;
    }
    for (int sample : found->second)
    {
        WeightRange* range = firstContaining(ranges, sample);
        if (range != nullptr)
        {
            range->samples.push_back(sample);
        }
    }
    bool anyRangeRecalculated = false;
    for (WeightRange& range : ranges)
    {
        if (!range.recalculate)
        {
            continue;
        }
        const int n = static_cast<int>(range.samples.size());
        if (range.count >= m_filterLength && n < m_filterLength)
        {
            SCO_LOG(kDatabase, DEBUG) << "Do not recalculate range. Not enough samples=" << n
                                      << " Current count=" << range.count;
            range.recalculate = false;
            continue;
        }
        SCO_LOG(kDatabase, DEBUG) << "Recalc range id=" << range.id << " num weights=" << n;
        // The result is ignored: a marked range with no samples keeps its weight and deviation but
        // gets count 0, so spreadDeviation starts it from hi.
        calcAvgAndStdDev(range.samples, range.weight, range.deviation);
        range.count = n;
        range.timestamp = Time::getLocalTimestampString();
        spreadDeviation(range, ranges);
        anyRangeRecalculated = true;
    }
    SCO_LOG(kDatabase, DEBUG) << "anyRangeRecalculated=" << (anyRangeRecalculated ? 1 : 0);
    return anyRangeRecalculated;
}

} // namespace sco
} // namespace zarn
