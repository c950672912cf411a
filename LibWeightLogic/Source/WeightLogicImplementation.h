#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/asio/deadline_timer.hpp>
#include <boost/asio/io_service.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/thread/thread.hpp>

#include "LibScale/Source/ScaleObserverInterface.h"
#include "LibUtilities/Source/StopWatch.h"
#include "LibWeightLogic/Source/WeightLogicStatus_t.h"

namespace zarn {
namespace sco {

class StableWeightObserverInterface;

namespace weightLogic {

// Clock and fixed waits of the weight logic; tests shorten them. The history
// windows are judged on the clock; the waits of settings given in seconds (the
// history polling sleep, the drift time-outs) last `second` per second.
struct Timing
{
    std::function<boost::posix_time::ptime()> now = [] { return boost::posix_time::microsec_clock::local_time(); };
    std::chrono::milliseconds second{1000};
    std::chrono::milliseconds autoTareInterval{20000};
    std::chrono::milliseconds staticWeightPeriod{4000};
    std::chrono::milliseconds overloadEnterTimeFilter{3000};
    // Called on the sample path right before the history thread is started;
    // tests use it to let a stop() come in between.
    std::function<void()> historyThreadStarting;
};

// Turns raw scale samples into stable, changing, unstable and invalid weights,
// re-zeroes a scale settled near empty and supervises its zero point.
//
// Locks: m_weightMutex (sample path, observers called under it) before
// m_driftMutex or m_historyMutex; those two are never held together. Timers
// are armed and cancelled only on the I/O service thread: the sample path
// posts. Every wait carries a generation and the lifetime guard, so a stale or
// late completion does nothing.
class WeightLogicImplementation : public ScaleObserverInterface
{
public:
    WeightLogicImplementation();
    WeightLogicImplementation(boost::asio::io_service& ioService, const Timing& timing);
    ~WeightLogicImplementation() override;
    WeightLogicImplementation(const WeightLogicImplementation&) = delete;
    WeightLogicImplementation& operator=(const WeightLogicImplementation&) = delete;

    void notifyWeight(const std::string& scaleId, const int& weight) override;
    void notifyWeightAndPrice(const std::string& scaleId, const int& weight, const int& price) override;
    void notifyTare(const std::string& scaleId) override;
    void notifyOverload(const std::string& scaleId, bool overload) override;
    void notifyOverloadLimit(const std::string& scaleId, const unsigned int& limit) override;

    // Appended in call order, not owned; no check for null or duplicates.
    void addStableWeightObserver(StableWeightObserverInterface* observer);
    void removeAllStableWeightObservers();

    void start();
    // Cancels the timers and ends the history thread; samples are still
    // evaluated and reported, but start no timer or thread.
    void stop();

    // Settings, applied by init before start.
    void setStableRange(int range);
    void setStableWindow(int count); // takes no lock: clamped to 1..127
    void setStabilizeTimeoutMs(int ms);
    void setEmptyScaleMin(int weight);
    void setEmptyScaleMax(int weight);
    void setWeightOverload(int weight);
    void setCheckStableHistoryPollingTime(int seconds);
    void setCheckStableHistoryMinThresholdWindow(int seconds);
    void setCheckStableHistoryMaxThresholdWindow(int seconds);
    void setCheckStableHistoryNonZeroWindow(int seconds);
    void setCheckStableHistoryNonZeroMaxWeightsLimit(int limit);
    void setCheckStableHistoryNoEmptyWindow(int seconds);
    void setStableShiftAboveThresholdTimeoutS(int seconds);
    void setStableShiftBelowThresholdTimeoutS(int seconds);
    void setStableNonZeroTimeoutS(int seconds);
    void setUseRawWeightHistory(int use);
    void setAutoTare(bool autoTare);

    int getLatestRecordedWeight(); // takes no lock
    void getEmptyRawWeightIncreaseHistory(std::vector<int>& weights, std::vector<int>& times);

    // Ring helpers, public for their own tests.
    static int getRange(const std::vector<int>& ring, unsigned size, int from, int to);
    static int getMedian(const std::vector<int>& ring, unsigned size, int from, int to);
    int getChangeDelta(int weight) const;
    bool isEmpty(int weight) const;

private:
    typedef std::map<boost::posix_time::ptime, int> History;
    enum AutoTareWait
    {
        AUTO_TARE_PERIOD,
        STATIC_WEIGHT_DELAY
    };
    struct Lifetime
    {
        std::mutex mutex;
        bool alive = true;
    };

    static constexpr int m_weightCaptureSize = 128;
    static constexpr int m_changeDeltaOffset = 3;
    static constexpr double m_changeDeltaMultiplier = 0.0;
    static constexpr int m_changeDeltaMax = 15;

    // Sample path, m_weightMutex held.
    bool handleRawWeight(const int& raw);
    void windowIndices(int& from, int& to) const;
    int reportedForm(int weight) const;
    static int nextStep(int difference);
    void declareOverload();
    void endOverload();
    void startHistoryThreadIfNotRunning();

    void startStabilizeTimerIfNotRunning();
    void stopStabilizeTimer();
    void stabilizeTimerHandler(uint64_t generation, const boost::system::error_code& error);
    void armAutoTareTimer(AutoTareWait wait);
    void cancelAutoTareTimer();
    void autoTareTimerHandler(uint64_t generation, const boost::system::error_code& error);
    void startStaticWeightTimer();
    void staticWeightTimerHandler(uint64_t generation, const boost::system::error_code& error);

    // Stable weight history and drift supervision.
    void addToStableWeightHistory(int weight);
    bool filterStableWeightHistory(History& history, int windowSeconds);
    History copyHistory();
    bool checkStableWeightHistoryMinThreshold();
    bool checkStableWeightHistoryMaxThreshold();
    bool checkStableWeightHistoryNoEmpty();
    bool checkStableWeightHistoryNonZeroWeights();
    void checkHistoryThread();
    void printWeightHistory(const History& history);
    void handleStableWeightDrift(int stableWeight); // m_driftMutex taken here
    void armDriftTimer(bool nonZeroTimer, WeightLogicStatus_t status, boost::posix_time::time_duration timeout);
    void stableWeightDriftTimerHandler(bool nonZeroTimer, uint64_t generation, WeightLogicStatus_t status,
                                       const boost::system::error_code& error);
    void joinHistoryThread();

    // Raw weight increase history, m_weightMutex held.
    bool addRawWeightHistory(int weight);
    void ResetRawWeightHistory();
    void prepareRawWeightHistory(std::vector<int>& weights, std::vector<int>& times);

    void notifyStable(const int& weight, const int& difference, const std::vector<int>& rawWeights,
                      const std::vector<int>& rawTimes);
    void notifyChanging(const int& difference);
    void notifyUnstable();
    void notifyInvalid(bool overload);
    void notifyWeightLogicStatus(WeightLogicStatus_t status);

    // Runs the function on the I/O service thread while this object lives.
    void post(std::function<void()> function);
    boost::posix_time::time_duration seconds(int count) const;

    boost::asio::io_service& m_ioService;
    Timing m_timing;
    std::shared_ptr<Lifetime> m_lifetime;

    std::mutex m_weightMutex;
    std::mutex m_driftMutex;
    int m_writeIndex;
    std::vector<int> m_weights;
    int m_tareOffset;
    int m_stableWeight;
    std::atomic<int> m_latestRecordedWeight;
    std::mutex m_historyMutex;
    History m_stableWeightHistory;
    std::mutex m_historyThreadMutex; // guards the thread handle
    boost::thread m_historyCheckThread;
    std::atomic<bool> m_historyThreadRunning;
    std::atomic<int> m_stableWindow;
    int m_stableRange;
    int m_changeDiff;
    int m_changeDelta;
    int m_emptyScaleMin;
    int m_emptyScaleMax;
    int m_lastDriftWeight;
    boost::asio::deadline_timer m_nonZeroTimer;
    boost::asio::deadline_timer m_driftTimer;
    boost::asio::deadline_timer m_stabilizeTimer;
    boost::asio::deadline_timer m_autoTareTimer;
    boost::posix_time::time_duration m_stabilizeTimeout;
    boost::posix_time::time_duration m_stableShiftAboveThresholdTimeout;
    boost::posix_time::time_duration m_stableShiftBelowThresholdTimeout;
    boost::posix_time::time_duration m_stableNonZeroTimeout;
    bool m_autoTare;
    int m_checkStableHistoryPollingTime;
    int m_checkStableHistoryMinThresholdWindow;
    int m_checkStableHistoryMaxThresholdWindow;
    int m_checkStableHistoryNonZeroWindow;
    int m_checkStableHistoryNonZeroMaxWeightsLimit;
    int m_checkStableHistoryNoEmptyWindow;
    bool m_stabilizeTimerRunning;
    int m_weightOverload;
    boost::posix_time::ptime m_overloadStart;
    bool m_overload;
    bool m_overloadFromSamples;
    bool m_tareDue;
    int m_state;
    WeightLogicStatus_t m_weightLogicStatus; // m_driftMutex
    std::vector<StableWeightObserverInterface*> m_observers;

    std::vector<int> m_rawWeightHistory;
    std::vector<int> m_rawWeightHistoryTimes;
    int m_rawIncreaseSum;
    int m_rawDecreaseSum;
    int m_rawDecreaseSinceIncrease;
    int m_lastRawHistoryWeight;
    StopWatch m_rawHistoryStopWatch;
    std::atomic<int> m_useRawWeightHistory;

    // Generations of the waits: a completion of an older one does nothing.
    uint64_t m_stabilizeGeneration;  // m_weightMutex
    uint64_t m_autoTareGeneration;   // m_weightMutex
    uint64_t m_driftGeneration;      // m_driftMutex
    uint64_t m_nonZeroGeneration;    // m_driftMutex
    std::atomic<bool> m_stopped;
};

} // namespace weightLogic
} // namespace sco
} // namespace zarn
