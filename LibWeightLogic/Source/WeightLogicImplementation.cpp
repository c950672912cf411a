/*
 * Turns scale samples into stable, changing, unstable and invalid weight reports and supervises
 * drift of the stable weight. Samples arrive under m_weightMutex, are tared and stored in a ring,
 * and a two-state machine (2 changing, 1 stable) reports changes in steps and a stable weight once
 * the newest window's spread is small enough. Timer work is posted onto the io_service and every
 * wait is guarded by a shared Lifetime and a generation counter, so stop() or a rearm makes stale
 * handlers do nothing. A separate thread polls the stable weight history and reports status
 * changes until stop() interrupts and joins it.
 */
#include "LibWeightLogic/Source/WeightLogicImplementation.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <exception>
#include <iomanip>
#include <sstream>

#include <boost/asio/error.hpp>
#include <boost/chrono/duration.hpp>

#include "LibLogger/Source/Logger.h"
#include "LibUtilities/Source/IoService.h"
#include "LibWeightLogic/Source/StableWeightObserverInterface.h"

namespace zarn {
namespace sco {
namespace weightLogic {

namespace {
const char* const Component = "WeightLogic";
const char* const ImplementationComponent = "WeightLogicImplementation";
// Seconds of stable weight history kept each time a new entry is added.
const int HistoryKeepSeconds = 300;
// Length to which the raw increase history is padded or cut before it is reported.
const int RawHistoryLength = 30;
// Written into the newest ring slot after some software tares; its distance from real samples
// spreads the window's range.
const int SoftwareTareMarker = -10000;

// Saturates a 64-bit result to int; sums and differences of weights below go through it, e.g.
// INT_MAX + 1 becomes INT_MAX.
int clampToInt(int64_t value)
{
    return static_cast<int>(std::max<int64_t>(INT_MIN, std::min<int64_t>(INT_MAX, value)));
}

// Taken in 64 bits so the magnitude of INT_MIN does not overflow.
int64_t magnitude(int value)
{
    return std::llabs(static_cast<int64_t>(value));
}

// hh:mm:ss of a duration, for log text.
std::string durationText(const boost::posix_time::time_duration& duration)
{
    std::ostringstream text;
    text << std::setfill('0') << std::setw(2) << duration.hours() << ":" << std::setw(2) << duration.minutes() << ":"
         << std::setw(2) << duration.seconds();
    return text.str();
}

// hh:mm:ss of a clock time, for the history dump.
std::string timeOfDay(const boost::posix_time::ptime& time)
{
    const boost::posix_time::time_duration day = time.time_of_day();
    std::ostringstream text;
    text << std::setfill('0') << std::setw(2) << day.hours() << ":" << std::setw(2) << day.minutes() << ":"
         << std::setw(2) << day.seconds();
    return text.str();
}
} // namespace

WeightLogicImplementation::WeightLogicImplementation()
    : WeightLogicImplementation(IoService::getInstance()->getIoService(), Timing())
{
}

// Settings start at 0 or -1 until configured; -1 leaves each history check off, since the checks
// return true for a window below 1. The overload limit is 100000 until set, and m_overloadStart
// starts now, so the overload filter also counts from construction.
WeightLogicImplementation::WeightLogicImplementation(boost::asio::io_service& ioService, const Timing& timing)
    : m_ioService(ioService)
    , m_timing(timing)
    , m_lifetime(std::make_shared<Lifetime>())
    , m_writeIndex(0)
    , m_weights(m_weightCaptureSize, 0)
    , m_tareOffset(0)
    , m_stableWeight(0)
    , m_latestRecordedWeight(0)
    , m_historyThreadRunning(false)
    , m_stableWindow(0)
    , m_stableRange(0)
    , m_changeDiff(0)
    , m_changeDelta(INT_MAX)
    , m_emptyScaleMin(0)
    , m_emptyScaleMax(0)
    , m_lastDriftWeight(0)
    , m_nonZeroTimer(ioService)
    , m_driftTimer(ioService)
    , m_stabilizeTimer(ioService)
    , m_autoTareTimer(ioService)
    , m_stabilizeTimeout(0, 0, 0)
    , m_stableShiftAboveThresholdTimeout(0, 0, 0)
    , m_stableShiftBelowThresholdTimeout(0, 0, 0)
    , m_stableNonZeroTimeout(0, 0, 0)
    , m_autoTare(false)
    , m_checkStableHistoryPollingTime(-1)
    , m_checkStableHistoryMinThresholdWindow(-1)
    , m_checkStableHistoryMaxThresholdWindow(-1)
    , m_checkStableHistoryNonZeroWindow(-1)
    , m_checkStableHistoryNonZeroMaxWeightsLimit(-1)
    , m_checkStableHistoryNoEmptyWindow(-1)
    , m_stabilizeTimerRunning(false)
    , m_weightOverload(100000)
    , m_overloadStart(m_timing.now())
    , m_overload(false)
    , m_overloadFromSamples(false)
    , m_tareDue(false)
    , m_state(0)
    , m_weightLogicStatus(WEIGHT_OK)
    , m_rawIncreaseSum(0)
    , m_rawDecreaseSum(0)
    , m_rawDecreaseSinceIncrease(0)
    , m_lastRawHistoryWeight(0)
    , m_rawHistoryStopWatch(0, false)
    , m_useRawWeightHistory(0)
    , m_stabilizeGeneration(0)
    , m_autoTareGeneration(0)
    , m_driftGeneration(0)
    , m_nonZeroGeneration(0)
    , m_stopped(false)
{
    m_rawHistoryStopWatch.reset();
}

// Stops timers and the history thread; an exception from that is logged and not thrown on.
WeightLogicImplementation::~WeightLogicImplementation()
{
    try
    {
        SCO_LOG(ImplementationComponent, DEBUG) << "Destructor";
        stop();
    }
    catch (const std::exception& e)
    {
        SCO_LOG(ImplementationComponent, ERROR) << "Unexpected exception caught in WeightLogicImplementation stop: "
                                                << e.what();
    }
    catch (...)
    {
    }
}

void WeightLogicImplementation::stop()
{
    // Set first so no new timer or history thread is started while the lifetime is being closed.
    m_stopped = true;
    {
        // Waits for a handler that is running; later ones do nothing, and the
        // pending waits end with the timers.
        std::lock_guard<std::mutex> lock(m_lifetime->mutex);
        m_lifetime->alive = false;
    }
    // The history thread takes no Lifetime lock, so it is ended separately by interrupt and join.
    joinHistoryThread();
}

void WeightLogicImplementation::joinHistoryThread()
{
    // Interruption is off for this scope, so a caller on an interrupted boost thread still waits
    // for the join.
    boost::this_thread::disable_interruption noInterruption;
    // Held so startHistoryThreadIfNotRunning cannot replace the thread object during the interrupt
    // and join.
    std::lock_guard<std::mutex> lock(m_historyThreadMutex);
    m_historyCheckThread.interrupt();
    SCO_LOG(ImplementationComponent, TRACE)
        << "Stopping WeightLogicImplementation: m_historyCheckThread.interrupt() finished";
    // A thread cannot join itself, so a call from the history thread only interrupts.
    if (m_historyCheckThread.joinable() && m_historyCheckThread.get_id() != boost::this_thread::get_id())
    {
        m_historyCheckThread.join();
    }
    SCO_LOG(ImplementationComponent, TRACE) << "Stopping WeightLogicImplementation: m_historyCheckThread.join() finished";
}

// Runs function on the io_service thread only while the object lives, under the Lifetime mutex, so
// it never overlaps stop() or a guarded timer handler; an exception is logged.
void WeightLogicImplementation::post(std::function<void()> function)
{
    std::weak_ptr<Lifetime> weak = m_lifetime;
    m_ioService.post([weak, function] {
        const std::shared_ptr<Lifetime> lifetime = weak.lock();
        if (!lifetime)
        {
            return;
        }
        std::lock_guard<std::mutex> lock(lifetime->mutex);
        if (!lifetime->alive)
        {
            return;
        }
        try
        {
            function();
        }
        catch (const std::exception& e)
        {
            SCO_LOG(Component, ERROR) << "Unexpected exception caught in timer handling: " << e.what();
        }
    });
}

// m_timing.second is counted as the length of one second in milliseconds, so a shorter one speeds
// up every timeout; e.g. 900 with a length of 1000 gives 900000 ms.
boost::posix_time::time_duration WeightLogicImplementation::seconds(int count) const
{
    return boost::posix_time::milliseconds(static_cast<int64_t>(count) * m_timing.second.count());
}

// ---------------------------------------------------------------- settings

void WeightLogicImplementation::setStableRange(int range)
{
    std::lock_guard<std::mutex> lock(m_weightMutex);
    m_stableRange = range;
}

// The window must leave a ring slot free: a full-size window would make windowIndices give from ==
// to, which getRange and getMedian treat as empty. Out-of-range counts are clamped and logged,
// e.g. 0 becomes 1.
void WeightLogicImplementation::setStableWindow(int count)
{
    int window = count;
    if (window < 1 || window > m_weightCaptureSize - 1)
    {
        window = std::max(1, std::min(m_weightCaptureSize - 1, count));
        SCO_LOG(Component, WARNING) << "Stable weight window count " << count << " out of range, using " << window;
    }
    SCO_LOG(Component, INFO) << "Setting stable weight window count=" << window;
    m_stableWindow = window;
}

void WeightLogicImplementation::setStabilizeTimeoutMs(int ms)
{
    std::lock_guard<std::mutex> lock(m_weightMutex);
    m_stabilizeTimeout = boost::posix_time::milliseconds(ms);
}

void WeightLogicImplementation::setEmptyScaleMin(int weight)
{
    std::lock_guard<std::mutex> lock(m_weightMutex);
    m_emptyScaleMin = weight;
}

void WeightLogicImplementation::setEmptyScaleMax(int weight)
{
    std::lock_guard<std::mutex> lock(m_weightMutex);
    m_emptyScaleMax = weight;
}

// Also reached from notifyOverloadLimit; samples above this value count as overload.
void WeightLogicImplementation::setWeightOverload(int weight)
{
    std::lock_guard<std::mutex> lock(m_weightMutex);
    m_weightOverload = weight;
    SCO_LOG(Component, INFO) << "Weighing overload limit set to " << weight;
}

void WeightLogicImplementation::setCheckStableHistoryPollingTime(int seconds)
{
    m_checkStableHistoryPollingTime = seconds;
}

void WeightLogicImplementation::setCheckStableHistoryMinThresholdWindow(int seconds)
{
    m_checkStableHistoryMinThresholdWindow = seconds;
}

void WeightLogicImplementation::setCheckStableHistoryMaxThresholdWindow(int seconds)
{
    m_checkStableHistoryMaxThresholdWindow = seconds;
}

void WeightLogicImplementation::setCheckStableHistoryNonZeroWindow(int seconds)
{
    m_checkStableHistoryNonZeroWindow = seconds;
}

void WeightLogicImplementation::setCheckStableHistoryNonZeroMaxWeightsLimit(int limit)
{
    m_checkStableHistoryNonZeroMaxWeightsLimit = limit;
}

void WeightLogicImplementation::setCheckStableHistoryNoEmptyWindow(int seconds)
{
    m_checkStableHistoryNoEmptyWindow = seconds;
}

void WeightLogicImplementation::setStableShiftAboveThresholdTimeoutS(int count)
{
    std::lock_guard<std::mutex> lock(m_driftMutex);
    m_stableShiftAboveThresholdTimeout = seconds(count);
}

void WeightLogicImplementation::setStableShiftBelowThresholdTimeoutS(int count)
{
    std::lock_guard<std::mutex> lock(m_driftMutex);
    m_stableShiftBelowThresholdTimeout = seconds(count);
}

void WeightLogicImplementation::setStableNonZeroTimeoutS(int count)
{
    std::lock_guard<std::mutex> lock(m_driftMutex);
    m_stableNonZeroTimeout = seconds(count);
}

void WeightLogicImplementation::setUseRawWeightHistory(int use)
{
    m_useRawWeightHistory = use;
}

void WeightLogicImplementation::setAutoTare(bool autoTare)
{
    std::lock_guard<std::mutex> lock(m_weightMutex);
    m_autoTare = autoTare;
}

int WeightLogicImplementation::getLatestRecordedWeight()
{
    const int weight = m_latestRecordedWeight;
    SCO_LOG(Component, INFO) << "Returning latest recorded weight as weightData (" << weight << ")";
    return weight;
}

void WeightLogicImplementation::addStableWeightObserver(StableWeightObserverInterface* observer)
{
    // Observers are called in this order and are not owned.
    m_observers.push_back(observer);
}

void WeightLogicImplementation::removeAllStableWeightObservers()
{
    m_observers.clear();
}

// ---------------------------------------------------------------- reports

void WeightLogicImplementation::notifyStable(const int& weight, const int& difference,
                                             const std::vector<int>& rawWeights, const std::vector<int>& rawTimes)
{
    for (StableWeightObserverInterface* observer : m_observers)
    {
        observer->notifyStable(weight, difference, rawWeights, rawTimes);
    }
}

void WeightLogicImplementation::notifyChanging(const int& difference)
{
    for (StableWeightObserverInterface* observer : m_observers)
    {
        observer->notifyChanging(difference);
    }
}

void WeightLogicImplementation::notifyUnstable()
{
    for (StableWeightObserverInterface* observer : m_observers)
    {
        observer->notifyUnstable();
    }
}

void WeightLogicImplementation::notifyInvalid(bool overload)
{
    for (StableWeightObserverInterface* observer : m_observers)
    {
        observer->notifyInvalid(overload);
    }
}

void WeightLogicImplementation::notifyWeightLogicStatus(WeightLogicStatus_t status)
{
    for (StableWeightObserverInterface* observer : m_observers)
    {
        observer->notifyWeightLogicStatus(status);
    }
}

// ---------------------------------------------------------------- scale reports

void WeightLogicImplementation::notifyWeight(const std::string&, const int& weight)
{
    std::lock_guard<std::mutex> lock(m_weightMutex);
    // State 0 means start() has not run yet; samples before it are dropped.
    if (m_state != 0)
    {
        handleRawWeight(weight);
    }
}

// Combined weight and price reports are ignored.
void WeightLogicImplementation::notifyWeightAndPrice(const std::string&, const int&, const int&) {}

void WeightLogicImplementation::notifyTare(const std::string&)
{
    std::lock_guard<std::mutex> lock(m_weightMutex);
    SCO_LOG(Component, INFO) << "HW tare has been performed";
    // A hardware tare makes the software offset unneeded, clears a pending tare and restarts the
    // auto-tare period.
    m_tareOffset = 0;
    m_tareDue = false;
    armAutoTareTimer(AUTO_TARE_PERIOD);
}

void WeightLogicImplementation::notifyOverload(const std::string&, bool overload)
{
    std::lock_guard<std::mutex> lock(m_weightMutex);
    if (overload)
    {
        // An overload is only entered once the filter time has passed since m_overloadStart, the
        // start of the last overload or construction.
        if (!m_overload && m_timing.now() - m_overloadStart >
                               boost::posix_time::milliseconds(m_timing.overloadEnterTimeFilter.count()))
        {
            m_overload = true;
            declareOverload();
        }
    }
    else if (m_overload && !m_overloadFromSamples)
    {
        // Only an overload entered here ends here; one declared from samples ends with the next
        // sample within the limit.
        endOverload();
    }
}

void WeightLogicImplementation::notifyOverloadLimit(const std::string&, const unsigned int& limit)
{
    // Limits above INT_MAX are cut to it before the conversion to int.
    setWeightOverload(static_cast<int>(std::min<unsigned int>(limit, INT_MAX)));
}

void WeightLogicImplementation::declareOverload()
{
    // Resets the start so the filter and the logged duration count from this overload.
    m_overloadStart = m_timing.now();
    SCO_LOG(Component, WARNING) << "Weighing system overload " << m_weightOverload << "; ignoring samples";
    notifyInvalid(true);
}

void WeightLogicImplementation::endOverload()
{
    m_overload = false;
    m_overloadFromSamples = false;
    notifyInvalid(false);
    const boost::posix_time::time_duration lasted = m_timing.now() - m_overloadStart;
    SCO_LOG(Component, WARNING) << "Overload lasted " << lasted.total_seconds() << "."
                                << (lasted.total_milliseconds() % 1000) << " seconds";
}

// ---------------------------------------------------------------- sample path

void WeightLogicImplementation::start()
{
    std::lock_guard<std::mutex> lock(m_weightMutex);
    armAutoTareTimer(AUTO_TARE_PERIOD);
    // State 2 treats the first samples as changing until a window settles, which yields the first
    // stable report.
    m_state = 2;
}

void WeightLogicImplementation::windowIndices(int& from, int& to) const
{
    // to is the next write slot, one past the newest sample, and from lies m_stableWindow slots
    // before it; the double modulo keeps a negative difference in range, e.g. a ring of 16 with to
    // 3 and window 10 gives from 9.
    to = m_writeIndex;
    from = ((to - m_stableWindow) % m_weightCaptureSize + m_weightCaptureSize) % m_weightCaptureSize;
}

int WeightLogicImplementation::reportedForm(int weight) const
{
    // Weights inside the empty band are reported as 0.
    return isEmpty(weight) ? 0 : weight;
}

int WeightLogicImplementation::nextStep(int difference)
{
    const int64_t d = difference;
    // The next multiple of 15 beyond the difference in its own direction: 20 gives 30, 30 gives
    // 45, 0 gives 15, -20 gives -30.
    return clampToInt(d >= 0 ? (d / 15 + 1) * 15 : (d / 15 - 1) * 15);
}

bool WeightLogicImplementation::handleRawWeight(const int& raw)
{
    // Samples above the limit are dropped; an overload is declared once, and only after the filter
    // time since m_overloadStart, and then also stops the stabilize timer.
    if (raw > m_weightOverload)
    {
        if (m_overload)
        {
            return false;
        }
        if (m_timing.now() - m_overloadStart <=
            boost::posix_time::milliseconds(m_timing.overloadEnterTimeFilter.count()))
        {
            return false;
        }
        m_overload = true;
        m_overloadFromSamples = true;
        declareOverload();
        stopStabilizeTimer();
        return false;
    }
    if (m_overload)
    {
        // Any sample within the limit ends an overload, including one entered through
        // notifyOverload.
        endOverload();
    }

    // Subtracts the software tare offset in 64 bits.
    const int w = clampToInt(static_cast<int64_t>(raw) - m_tareOffset);
    // Samples at or below the negative limit are stored in the ring but not kept as the latest
    // recorded weight.
    if (raw > -m_weightOverload)
    {
        m_latestRecordedWeight = w;
    }
    m_weights[m_writeIndex] = w;
    m_writeIndex = (m_writeIndex + 1) % m_weightCaptureSize;

    // A reset it asks for is done at the end, after the state step.
    const bool resetHistory = addRawWeightHistory(w);

    switch (m_state)
    {
    case 1:
    {
        // In state 1 a change is reported only once the sample leaves the stable weight by more
        // than m_changeDelta; the next report in state 2 then needs the next 15 g step.
        const int d = clampToInt(static_cast<int64_t>(w) - m_stableWeight);
        m_changeDiff = d;
        if (magnitude(d) > m_changeDelta)
        {
            SCO_LOG(Component, TRACE) << "Changing weight: " << d;
            notifyChanging(d);
            m_changeDiff = nextStep(d);
            m_state = 2;
            // A tare waiting for a static weight is cancelled while the load changes; m_tareDue
            // stays set, so the next stable weight inside or below the empty band arms that wait
            // again.
            if (m_tareDue)
            {
                cancelAutoTareTimer();
            }
            startStabilizeTimerIfNotRunning();
        }
        break;
    }
    case 2:
    {
        const int d = clampToInt(static_cast<int64_t>(w) - m_stableWeight);
        // A turn of direction restarts the step from this difference, so it is reported at once.
        if ((d < 0 && m_changeDiff >= 0) || (d > 0 && m_changeDiff <= 0))
        {
            m_changeDiff = d;
        }
        // Reports when the difference reaches the step: after 20 the step is 30, so 25 stays
        // silent and 31 reports and moves it to 45.
        if (magnitude(d) >= magnitude(m_changeDiff))
        {
            m_changeDiff = d;
            SCO_LOG(Component, TRACE) << "Changing weight: " << d;
            notifyChanging(d);
            m_changeDiff = nextStep(d);
            startStabilizeTimerIfNotRunning();
        }
        int from = 0;
        int to = 0;
        windowIndices(from, to);
        // Stable when the window's spread is below m_stableRange, e.g. spread 4 with range 5; the
        // window's median becomes the stable weight.
        if (getRange(m_weights, m_weightCaptureSize, from, to) < m_stableRange)
        {
            // Both ends of the reported difference are in reported form, so 7 inside a -3 to 9
            // band followed by 120 reports a difference of 120.
            const int previous = reportedForm(m_stableWeight);
            m_stableWeight = getMedian(m_weights, m_weightCaptureSize, from, to);
            m_changeDelta = getChangeDelta(m_stableWeight);
            const int reported = reportedForm(m_stableWeight);
            // History and its thread are used only when polling is configured above 0.
            if (m_checkStableHistoryPollingTime > 0)
            {
                addToStableWeightHistory(m_stableWeight);
                startHistoryThreadIfNotRunning();
            }
            stopStabilizeTimer();
            SCO_LOG(Component, INFO) << "Stable: " << m_stableWeight << " (Reporting: " << reported << ")";
            handleStableWeightDrift(m_stableWeight);
            // The increase history is padded to 30 entries before it goes to the observers, and
            // cleared after.
            prepareRawWeightHistory(m_rawWeightHistory, m_rawWeightHistoryTimes);
            notifyStable(reported, clampToInt(static_cast<int64_t>(reported) - previous), m_rawWeightHistory,
                         m_rawWeightHistoryTimes);
            m_state = 1;
            // Below the band a tare becomes due and the static-weight wait starts; inside it only
            // a tare already due starts it; above it nothing is armed.
            if (m_stableWeight < m_emptyScaleMin)
            {
                m_tareDue = true;
                startStaticWeightTimer();
            }
            else if (m_stableWeight <= m_emptyScaleMax && m_tareDue)
            {
                startStaticWeightTimer();
            }
            ResetRawWeightHistory();
            return true;
        }
        break;
    }
    default:
        // Reached only for a state other than 0, 1 and 2, since notifyWeight never calls here in
        // state 0.
        SCO_LOG(Component, ERROR) << "Illegal state; transiting to stable";
        m_state = 1;
        break;
    }
    // A stable report has cleared the history already; this covers the other paths.
    if (resetHistory)
    {
        ResetRawWeightHistory();
    }
    return true;
}

int WeightLogicImplementation::getRange(const std::vector<int>& ring, unsigned size, int from, int to)
{
    // Spread of the ring slots from from up to but not including to; equal ends count as an empty
    // window and give 0.
    if (from == to || size == 0)
    {
        return 0;
    }
    int minimum = INT_MAX;
    int maximum = INT_MIN;
    for (unsigned i = static_cast<unsigned>(from); i != static_cast<unsigned>(to); i = (i + 1) & (size - 1))
    {
        minimum = std::min(minimum, ring[i]);
        maximum = std::max(maximum, ring[i]);
    }
    return clampToInt(static_cast<int64_t>(maximum) - minimum);
}

int WeightLogicImplementation::getMedian(const std::vector<int>& ring, unsigned size, int from, int to)
{
    std::vector<int> window;
    if (size == 0)
    {
        return 0;
    }
    for (unsigned i = static_cast<unsigned>(from); i != static_cast<unsigned>(to); i = (i + 1) & (size - 1))
    {
        window.push_back(ring[i]);
    }
    if (window.empty())
    {
        return 0;
    }
    std::sort(window.begin(), window.end());
    const std::size_t n = window.size();
    if (n % 2 == 1)
    {
        return window[n / 2];
    }
    // Halves round up, also below zero: ten samples of -4 give -4, not -3.
    const int64_t twice = static_cast<int64_t>(window[n / 2]) + window[n / 2 - 1] + 1;
    // For 5 and 6, twice is 12 and the result 6; for -5 and -4, twice is -8 and -((8 + 1) / 2)
    // gives -4.
    return clampToInt(twice >= 0 ? twice / 2 : -((-twice + 1) / 2));
}

int WeightLogicImplementation::getChangeDelta(int weight) const
{
    // Scales the stable weight, rounds it and adds an offset, then keeps the result between 3 and
    // m_changeDeltaMax.
    const int t = static_cast<int>(weight * m_changeDeltaMultiplier + 0.5);
    const int c = m_changeDeltaOffset + t;
    return std::max(3, std::min(m_changeDeltaMax, c));
}

bool WeightLogicImplementation::isEmpty(int weight) const
{
    // The empty band includes both limits.
    return m_emptyScaleMin <= weight && weight <= m_emptyScaleMax;
}

// ---------------------------------------------------------------- timers of the sample path

namespace {
// A wait handler that runs only while the object lives, one at a time with stop().
template <class Lifetime, class Handler>
std::function<void(const boost::system::error_code&)> guarded(const std::shared_ptr<Lifetime>& lifetime,
                                                                Handler handler)
{
    // Holds only a weak reference, so a handler firing after destruction returns at once;
    // otherwise it runs under the Lifetime mutex, skips after stop() and logs an exception instead
    // of letting it reach the io_service.
    std::weak_ptr<Lifetime> weak = lifetime;
    return [weak, handler](const boost::system::error_code& error) {
        const std::shared_ptr<Lifetime> alive = weak.lock();
        if (!alive)
        {
            return;
        }
        std::lock_guard<std::mutex> lock(alive->mutex);
        if (!alive->alive)
        {
            return;
        }
        try
        {
            handler(error);
        }
        catch (const std::exception& e)
        {
            SCO_LOG(Component, ERROR) << "Unexpected exception caught in timer handler: " << e.what();
        }
    };
}
} // namespace

void WeightLogicImplementation::startStabilizeTimerIfNotRunning()
{
    // One stabilize wait at a time, and none after stop().
    if (m_stabilizeTimerRunning || m_stopped)
    {
        return;
    }
    SCO_LOG(Component, DEBUG) << "Start stabilize timer";
    m_stabilizeTimerRunning = true;
    // A new generation makes any earlier handler still queued return without reporting.
    const uint64_t generation = ++m_stabilizeGeneration;
    // The timeout is copied now; the timer itself is touched only on the io_service thread.
    const boost::posix_time::time_duration timeout = m_stabilizeTimeout;
    post([this, generation, timeout] {
        m_stabilizeTimer.expires_from_now(timeout);
        m_stabilizeTimer.async_wait(guarded(m_lifetime, [this, generation](const boost::system::error_code& error) {
            stabilizeTimerHandler(generation, error);
        }));
    });
}

void WeightLogicImplementation::stopStabilizeTimer()
{
    if (!m_stabilizeTimerRunning)
    {
        return;
    }
    SCO_LOG(Component, DEBUG) << "Stop stabilize timer";
    // The generation bump covers a handler that already completed with success before the cancel
    // arrives.
    ++m_stabilizeGeneration;
    m_stabilizeTimerRunning = false;
    post([this] { m_stabilizeTimer.cancel(); });
}

void WeightLogicImplementation::stabilizeTimerHandler(uint64_t generation, const boost::system::error_code& error)
{
    // A cancelled wait ends here with its error.
    if (error)
    {
        return;
    }
    std::lock_guard<std::mutex> lock(m_weightMutex);
    // Checked under m_weightMutex, so a stable sample that stopped the timer wins.
    if (!m_stabilizeTimerRunning || generation != m_stabilizeGeneration || m_stopped)
    {
        return;
    }
    SCO_LOG(Component, DEBUG) << "Stabilize timer triggered";
    notifyUnstable();
    // Rearms with the same generation, so unstable is reported every timeout until a stable weight
    // stops it.
    m_stabilizeTimer.expires_from_now(m_stabilizeTimeout);
    m_stabilizeTimer.async_wait(guarded(m_lifetime, [this, generation](const boost::system::error_code& e) {
        stabilizeTimerHandler(generation, e);
    }));
}

void WeightLogicImplementation::armAutoTareTimer(AutoTareWait wait)
{
    if (m_stopped)
    {
        return;
    }
    // The auto-tare period and the static-weight wait share one timer and one generation, so
    // arming either makes the other's pending handler do nothing.
    const uint64_t generation = ++m_autoTareGeneration;
    const std::chrono::milliseconds period =
        wait == AUTO_TARE_PERIOD ? m_timing.autoTareInterval : m_timing.staticWeightPeriod;
    post([this, generation, wait, period] {
        m_autoTareTimer.expires_from_now(boost::posix_time::milliseconds(period.count()));
        m_autoTareTimer.async_wait(
            guarded(m_lifetime, [this, generation, wait](const boost::system::error_code& error) {
                if (wait == AUTO_TARE_PERIOD)
                {
                    autoTareTimerHandler(generation, error);
                }
                else
                {
                    staticWeightTimerHandler(generation, error);
                }
            }));
    });
}

void WeightLogicImplementation::cancelAutoTareTimer()
{
    // Invalidates either pending wait without arming a new one.
    ++m_autoTareGeneration;
    post([this] { m_autoTareTimer.cancel(); });
}

void WeightLogicImplementation::startStaticWeightTimer()
{
    armAutoTareTimer(STATIC_WEIGHT_DELAY);
}

void WeightLogicImplementation::autoTareTimerHandler(uint64_t generation, const boost::system::error_code& error)
{
    if (error)
    {
        return;
    }
    std::lock_guard<std::mutex> lock(m_weightMutex);
    if (generation != m_autoTareGeneration)
    {
        return;
    }
    SCO_LOG(Component, TRACE) << "Time for auto tare";
    // A due tare waits for a static weight; if the scale is already stable and empty the wait
    // starts now, else a later stable weight in or below the band starts it.
    m_tareDue = true;
    if (m_state == 1 && isEmpty(m_stableWeight))
    {
        startStaticWeightTimer();
    }
}

void WeightLogicImplementation::staticWeightTimerHandler(uint64_t generation, const boost::system::error_code& error)
{
    if (error)
    {
        return;
    }
    std::lock_guard<std::mutex> lock(m_weightMutex);
    if (generation != m_autoTareGeneration)
    {
        return;
    }
    SCO_LOG(Component, TRACE) << "Perform SW auto tare";
    // The tare uses the median of the current window.
    m_tareDue = false;
    int from = 0;
    int to = 0;
    windowIndices(from, to);
    const int median = getMedian(m_weights, m_weightCaptureSize, from, to);
    if (!m_autoTare)
    {
        SCO_LOG(Component, TRACE) << "Auto tare disabled; weight: " << median;
    }
    else if (median == 0)
    {
        SCO_LOG(Component, TRACE) << "No need for tare; weight: " << 0;
    }
    else
    {
        // Adds the median to the offset, e.g. offset 0 and median 4 make later samples read 4
        // lower.
        m_tareOffset = clampToInt(static_cast<int64_t>(m_tareOffset) + median);
        // A stable weight within the change delta is taken as zero, so the shifted samples are not
        // compared against the old value as a change.
        if (magnitude(m_stableWeight) <= m_changeDelta)
        {
            m_stableWeight = 0;
        }
        else if (magnitude(median) <= m_stableRange)
        {
            // Otherwise a small median marks the newest slot, keeping the window's spread far
            // above a small stable range until m_stableWindow more samples push it out.
            m_weights[(m_writeIndex - 1 + m_weightCaptureSize) % m_weightCaptureSize] = SoftwareTareMarker;
        }
        SCO_LOG(Component, INFO) << "Performed SW tare with " << median << " (" << m_tareOffset << ")";
    }
    // The period restarts after every static-weight wait, whether or not a tare was done.
    armAutoTareTimer(AUTO_TARE_PERIOD);
}

// ---------------------------------------------------------------- stable weight history

void WeightLogicImplementation::addToStableWeightHistory(int weight)
{
    SCO_LOG(ImplementationComponent, TRACE) << "Adding stable weight to history (" << weight << ")";
    {
        std::lock_guard<std::mutex> lock(m_historyMutex);
        SCO_LOG(ImplementationComponent, TRACE) << "Filtering weight history";
        // Entries older than 300 seconds are pruned on each add, keeping at least the newest.
        filterStableWeightHistory(m_stableWeightHistory, HistoryKeepSeconds);
        SCO_LOG(ImplementationComponent, TRACE) << "Filtered weight history";
        const boost::posix_time::ptime now = m_timing.now();
        // Keyed by the whole second, so two stable weights in one second keep only the later.
        const boost::posix_time::ptime second(
            now.date(), boost::posix_time::seconds(now.time_of_day().total_seconds()));
        m_stableWeightHistory[second] = weight;
    }
    SCO_LOG(ImplementationComponent, TRACE) << "Added stable weight to history (" << weight << ")";
}

bool WeightLogicImplementation::filterStableWeightHistory(History& history, int windowSeconds)
{
    const boost::posix_time::ptime now = m_timing.now();
    const boost::posix_time::ptime nowSecond(now.date(),
                                             boost::posix_time::seconds(now.time_of_day().total_seconds()));
    const boost::posix_time::ptime cutoff = nowSecond - boost::posix_time::seconds(windowSeconds);
    // Fewer than two entries are left as they are and count as covering the window.
    if (history.size() < 2)
    {
        return true;
    }
    // Entries before the cutoff are erased, but the newest stays even when it is older.
    if (history.begin()->first < cutoff)
    {
        History::iterator firstKept = history.lower_bound(cutoff);
        if (firstKept == history.end())
        {
            firstKept = std::prev(history.end());
        }
        history.erase(history.begin(), firstKept);
    }
    // True when the oldest kept entry lies within the polling time plus one second of the cutoff,
    // so a check judges only a window the history nearly spans; e.g. now 12:10:00, window 180 and
    // polling 5 need an entry before 12:07:06.
    return history.begin()->first < cutoff + boost::posix_time::seconds(m_checkStableHistoryPollingTime + 1);
}

WeightLogicImplementation::History WeightLogicImplementation::copyHistory()
{
    // Copied under m_historyMutex so the checks filter and scan without holding it.
    std::lock_guard<std::mutex> lock(m_historyMutex);
    return m_stableWeightHistory;
}

bool WeightLogicImplementation::checkStableWeightHistoryMinThreshold()
{
    const int window = m_checkStableHistoryMinThresholdWindow;
    // A window below 1 turns this check off, as in the three checks below.
    if (window < 1)
    {
        return true;
    }
    History copy = copyHistory();
    if (!filterStableWeightHistory(copy, window) || copy.empty())
    {
        return true;
    }
    // Fails only when every entry of a spanned window is below the band.
    for (const auto& entry : copy)
    {
        if (entry.second >= m_emptyScaleMin)
        {
            return true;
        }
    }
    SCO_LOG(ImplementationComponent, ERROR) << "All weights in the last " << window
                                            << " seconds are below the minimum threshold. Please tare the scale!";
    printWeightHistory(copy);
    return false;
}

bool WeightLogicImplementation::checkStableWeightHistoryMaxThreshold()
{
    const int window = m_checkStableHistoryMaxThresholdWindow;
    if (window < 1)
    {
        return true;
    }
    History copy = copyHistory();
    if (!filterStableWeightHistory(copy, window) || copy.empty())
    {
        return true;
    }
    // Fails only when every entry of a spanned window is above the band.
    for (const auto& entry : copy)
    {
        if (entry.second <= m_emptyScaleMax)
        {
            return true;
        }
    }
    SCO_LOG(ImplementationComponent, ERROR) << "All weights in the last " << window
                                            << " seconds are above the maximum threshold. Please tare the scale!";
    printWeightHistory(copy);
    return false;
}

bool WeightLogicImplementation::checkStableWeightHistoryNoEmpty()
{
    const int window = m_checkStableHistoryNoEmptyWindow;
    if (window < 1)
    {
        return true;
    }
    History copy = copyHistory();
    if (!filterStableWeightHistory(copy, window))
    {
        return true;
    }
    // Fails when no entry of the window lies inside the band.
    for (const auto& entry : copy)
    {
        if (isEmpty(entry.second))
        {
            return true;
        }
    }
    SCO_LOG(ImplementationComponent, ERROR)
        << "Too many weights in the last " << window
        << " seconds are outside of minimum and maximum weight threshold. Please tare the scale!";
    printWeightHistory(copy);
    return false;
}

bool WeightLogicImplementation::checkStableWeightHistoryNonZeroWeights()
{
    const int window = m_checkStableHistoryNonZeroWindow;
    const int limit = m_checkStableHistoryNonZeroMaxWeightsLimit;
    if (window <= 0 || limit <= 0)
    {
        return true;
    }
    History copy = copyHistory();
    if (!filterStableWeightHistory(copy, window) || copy.empty())
    {
        return true;
    }
    int count = 0;
    // Counts the newest consecutive entries at or below the band's upper limit; the check fails
    // once that run reaches the limit, e.g. the 20 latest stable weights with the default limit.
    for (auto it = copy.rbegin(); it != copy.rend() && it->second <= m_emptyScaleMax; ++it)
    {
        ++count;
    }
    if (count < limit)
    {
        return true;
    }
    SCO_LOG(ImplementationComponent, ERROR) << "Too many stable weights in the last " << window << " seconds ("
                                            << count << "/" << limit
                                            << ") are below the maximum empty scale threshold. Please tare the scale!";
    printWeightHistory(copy);
    return false;
}

void WeightLogicImplementation::printWeightHistory(const History& history)
{
    int number = 0;
    for (const auto& entry : history)
    {
        SCO_LOG(ImplementationComponent, TRACE) << "WeightHistory[" << number++ << "] = " << entry.second << " ("
                                                << timeOfDay(entry.first) << ")";
    }
}

void WeightLogicImplementation::startHistoryThreadIfNotRunning()
{
    if (m_stopped)
    {
        return;
    }
    // Only the caller that flips the flag from false starts a thread.
    bool expected = false;
    if (!m_historyThreadRunning.compare_exchange_strong(expected, true))
    {
        return;
    }
    if (m_timing.historyThreadStarting)
    {
        // Optional hook from Timing, called before the thread mutex is taken.
        m_timing.historyThreadStarting();
    }
    std::lock_guard<std::mutex> lock(m_historyThreadMutex);
    // stop() may have joined the thread since the first look: then none may start.
    if (m_stopped)
    {
        m_historyThreadRunning = false;
        return;
    }
    try
    {
        // A thread that ended on its own is joined before the next one starts.
        if (m_historyCheckThread.joinable())
        {
            m_historyCheckThread.join();
        }
        m_historyCheckThread = boost::thread(&WeightLogicImplementation::checkHistoryThread, this);
    }
    catch (const std::exception& e)
    {
        // A failed start clears the flag, so the next stable weight tries again.
        m_historyThreadRunning = false;
        SCO_LOG(ImplementationComponent, ERROR) << "Failed to start the Check History thread: " << e.what();
    }
}

void WeightLogicImplementation::checkHistoryThread()
{
    // Status is reported only on a change between OK and failing; a switch from one failure to
    // another is not reported again.
    bool failureReported = false;
    bool okReported = false;
    try
    {
        while (true)
        {
            try
            {
                WeightLogicStatus_t status = WEIGHT_OK;
                // The checks run in order and the last one that fails sets the status.
                if (!checkStableWeightHistoryMinThreshold())
                {
                    status = WEIGHT_BELOW_MIN_THRESHOLD;
                }
                if (!checkStableWeightHistoryMaxThreshold())
                {
                    status = WEIGHT_ABOVE_MAX_THRESHOLD;
                }
                if (!checkStableWeightHistoryNoEmpty())
                {
                    status = WEIGHT_NO_EMPTY;
                }
                if (!checkStableWeightHistoryNonZeroWeights())
                {
                    status = WEIGHT_NON_ZERO_WEIGHTS;
                }
                if (status == WEIGHT_OK)
                {
                    failureReported = false;
                    if (!okReported)
                    {
                        SCO_LOG(ImplementationComponent, TRACE) << "All weight checks are A-OK!";
                        notifyWeightLogicStatus(WEIGHT_OK);
                        okReported = true;
                    }
                }
                else
                {
                    okReported = false;
                    if (!failureReported)
                    {
                        notifyWeightLogicStatus(status);
                        failureReported = true;
                    }
                }
            }
            catch (const std::exception& e)
            {
                SCO_LOG(ImplementationComponent, ERROR)
                    << "Unexpected exception caught in WeightLogicImplementation Check History thread: " << e.what();
            }
            // Sleeps the polling time in scaled seconds, at least one; the sleep is where
            // interrupt() ends the loop.
            boost::this_thread::sleep_for(boost::chrono::milliseconds(
                static_cast<int64_t>(std::max(m_checkStableHistoryPollingTime, 1)) * m_timing.second.count()));
        }
    }
    catch (const boost::thread_interrupted&)
    {
        SCO_LOG(ImplementationComponent, TRACE) << "WeightLogicImplementation worker thread was stopped";
    }
    // Cleared on exit so a later stable weight starts a new thread, which first joins this one.
    m_historyThreadRunning = false;
}

// ---------------------------------------------------------------- drift supervision

void WeightLogicImplementation::handleStableWeightDrift(int stableWeight)
{
    // Runs on the sample path with m_weightMutex held.
    std::lock_guard<std::mutex> lock(m_driftMutex);
    const int last = m_lastDriftWeight;
    const bool lastInside = isEmpty(last);
    const bool newInside = isEmpty(stableWeight);
    // Entering the band from outside cancels both supervisors and, when a timeout had set a
    // failure, reports OK again.
    if (!lastInside && newInside)
    {
        SCO_LOG(Component, TRACE) << "Cancel weight drift timer and non zero timer since stable weight shifted from "
                                  << last << " to " << stableWeight;
        ++m_driftGeneration;
        ++m_nonZeroGeneration;
        post([this] {
            m_driftTimer.cancel();
            m_nonZeroTimer.cancel();
        });
        if (m_weightLogicStatus != WEIGHT_OK)
        {
            SCO_LOG(Component, TRACE) << "Notify observers that stable weight status is ok again since we got stable weight "
                                      << stableWeight << " between " << m_emptyScaleMin << " and " << m_emptyScaleMax;
            m_weightLogicStatus = WEIGHT_OK;
            notifyWeightLogicStatus(WEIGHT_OK);
        }
    }
    else if (m_weightLogicStatus == WEIGHT_OK)
    {
        // While OK, leaving the band below or above arms the matching drift timeout unless the
        // last weight was already on that side; e.g. band -3 to 9, last 0 and new 120 arm the
        // above timeout and, since the last was inside, the non-zero timeout too.
        bool armed = false;
        if (stableWeight < m_emptyScaleMin && !(last < m_emptyScaleMin))
        {
            SCO_LOG(Component, TRACE) << "Set weight drift timeout to " << durationText(m_stableShiftBelowThresholdTimeout)
                                      << " since stable weight shifted from " << last << " to " << stableWeight;
            armDriftTimer(false, WEIGHT_BELOW_MIN_THRESHOLD, m_stableShiftBelowThresholdTimeout);
            armed = true;
        }
        else if (stableWeight > m_emptyScaleMax && !(last > m_emptyScaleMax))
        {
            SCO_LOG(Component, TRACE) << "Set weight drift timeout to " << durationText(m_stableShiftAboveThresholdTimeout)
                                      << " since stable weight shifted from " << last << " to " << stableWeight;
            armDriftTimer(false, WEIGHT_ABOVE_MAX_THRESHOLD, m_stableShiftAboveThresholdTimeout);
            armed = true;
        }
        if (armed && lastInside)
        {
            SCO_LOG(Component, TRACE) << "Set non zero timeout to " << durationText(m_stableNonZeroTimeout)
                                      << " since stable weight shifted from " << last << " to " << stableWeight;
            armDriftTimer(true, WEIGHT_NO_EMPTY, m_stableNonZeroTimeout);
        }
    }
    // Recorded in every case, also while a failure blocks arming.
    m_lastDriftWeight = stableWeight;
}

void WeightLogicImplementation::armDriftTimer(bool nonZeroTimer, WeightLogicStatus_t status,
                                              boost::posix_time::time_duration timeout)
{
    if (m_stopped)
    {
        return;
    }
    // Each supervisor has its own generation, so rearming one leaves the other pending.
    const uint64_t generation = nonZeroTimer ? ++m_nonZeroGeneration : ++m_driftGeneration;
    post([this, nonZeroTimer, generation, status, timeout] {
        boost::asio::deadline_timer& timer = nonZeroTimer ? m_nonZeroTimer : m_driftTimer;
        timer.expires_from_now(timeout);
        timer.async_wait(guarded(m_lifetime, [this, nonZeroTimer, generation, status](const boost::system::error_code& e) {
            stableWeightDriftTimerHandler(nonZeroTimer, generation, status, e);
        }));
    });
}

void WeightLogicImplementation::stableWeightDriftTimerHandler(bool nonZeroTimer, uint64_t generation,
                                                              WeightLogicStatus_t status,
                                                              const boost::system::error_code& error)
{
    if (error)
    {
        return;
    }
    std::lock_guard<std::mutex> lock(m_driftMutex);
    // Only the latest wait of that timer acts, and only while no failure is set; the status it
    // sets blocks further arming until a stable weight re-enters the band.
    if (generation != (nonZeroTimer ? m_nonZeroGeneration : m_driftGeneration) || m_weightLogicStatus != WEIGHT_OK)
    {
        return;
    }
    std::ostringstream text;
    if (status == WEIGHT_ABOVE_MAX_THRESHOLD)
    {
        text << " been above threshold " << m_emptyScaleMax << " during the last "
             << durationText(m_stableShiftAboveThresholdTimeout);
    }
    else if (status == WEIGHT_NO_EMPTY)
    {
        text << " not been between " << m_emptyScaleMin << " and " << m_emptyScaleMax << " once during the last "
             << durationText(m_stableNonZeroTimeout);
    }
    else
    {
        text << " been under threshold " << m_emptyScaleMin << " during the last "
             << durationText(m_stableShiftBelowThresholdTimeout);
    }
    SCO_LOG(Component, TRACE) << "Nofify observers that stable weight has " << text.str() << " seconds";
    m_weightLogicStatus = status;
    notifyWeightLogicStatus(status);
}

// ---------------------------------------------------------------- raw weight increase history

bool WeightLogicImplementation::addRawWeightHistory(int weight)
{
    // Not recorded when off, while stable, below -9 or unchanged from the last recorded weight.
    if (m_useRawWeightHistory <= 0 || m_state == 1 || weight < -9 || weight == m_lastRawHistoryWeight)
    {
        return false;
    }
    const int last = m_lastRawHistoryWeight;
    // A drop once decreases exceed a tenth of the increases asks for a reset; e.g. from 0, 50 adds
    // 50 up, 45 and 40 are kept with 5 and 10 down, and 35 then asks for a reset since 10 exceeds
    // 5.
    if (weight < last && 0.1 * m_rawIncreaseSum < m_rawDecreaseSum)
    {
        return true;
    }
    // Also a reset: decreases above increases, a single drop of more than 29, or more than 50 down
    // since the last rise.
    if (m_rawIncreaseSum < m_rawDecreaseSum || static_cast<int64_t>(weight) - last < -29 ||
        m_rawDecreaseSinceIncrease > 50)
    {
        return true;
    }
    if (m_rawWeightHistoryTimes.empty())
    {
        // Times are read from a stopwatch reset at the first entry, which is recorded as 0.
        m_rawHistoryStopWatch.reset();
        m_rawWeightHistoryTimes.push_back(0);
    }
    else
    {
        m_rawHistoryStopWatch.stop();
        m_rawWeightHistoryTimes.push_back(static_cast<int>(m_rawHistoryStopWatch.getTime()));
    }
    m_rawWeightHistory.push_back(weight);
    // Rises and falls are summed separately; a rise clears the run of decreases.
    if (weight > last)
    {
        m_rawIncreaseSum = clampToInt(static_cast<int64_t>(m_rawIncreaseSum) + weight - last);
        m_rawDecreaseSinceIncrease = 0;
    }
    else
    {
        m_rawDecreaseSum = clampToInt(static_cast<int64_t>(m_rawDecreaseSum) + last - weight);
        m_rawDecreaseSinceIncrease = clampToInt(static_cast<int64_t>(m_rawDecreaseSinceIncrease) + last - weight);
    }
    m_lastRawHistoryWeight = weight;
    return false;
}

void WeightLogicImplementation::ResetRawWeightHistory()
{
    m_rawIncreaseSum = 0;
    m_rawDecreaseSum = 0;
    m_rawDecreaseSinceIncrease = 0;
    m_lastRawHistoryWeight = 0;
    m_rawWeightHistory.clear();
    m_rawWeightHistoryTimes.clear();
    m_rawHistoryStopWatch.reset();
}

void WeightLogicImplementation::prepareRawWeightHistory(std::vector<int>& weights, std::vector<int>& times)
{
    if (m_useRawWeightHistory <= 0)
    {
        return;
    }
    // Cut to 30 entries; an empty history becomes 30 zeros and a short one is padded with its last
    // weight and time.
    if (weights.size() > RawHistoryLength)
    {
        weights.resize(RawHistoryLength);
    }
    if (times.size() > RawHistoryLength)
    {
        times.resize(RawHistoryLength);
    }
    if (weights.empty())
    {
        weights.assign(RawHistoryLength, 0);
        times.assign(RawHistoryLength, 0);
    }
    else if (weights.size() < RawHistoryLength)
    {
        const std::size_t missing = RawHistoryLength - weights.size();
        weights.insert(weights.end(), missing, weights.back());
        times.insert(times.end(), missing, times.empty() ? 0 : times.back());
    }
    // maximum starts at 0, so the spread always includes 0; a spread of 24 or less zeroes the
    // weights but keeps the times, e.g. 10 and 40 keep their values while 5 to 20 become zeros.
    int maximum = 0;
    int minimum = 100000;
    for (int weight : weights)
    {
        maximum = std::max(maximum, weight);
        minimum = std::min(minimum, weight);
    }
    if (static_cast<int64_t>(maximum) - minimum <= 24)
    {
        std::fill(weights.begin(), weights.end(), 0);
    }
}

void WeightLogicImplementation::getEmptyRawWeightIncreaseHistory(std::vector<int>& weights, std::vector<int>& times)
{
    // Works on the caller's vectors, not on the stored history: empty ones come back as 30 zeros
    // when raw history is on and unchanged when it is off.
    prepareRawWeightHistory(weights, times);
    SCO_LOG(Component, DEBUG) << "Returning empty raw weight history";
}

} // namespace weightLogic
} // namespace sco
} // namespace zarn
