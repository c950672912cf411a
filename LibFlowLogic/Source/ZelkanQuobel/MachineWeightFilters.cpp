/*
 * Decides what weight events mean for the flow, reading and updating counters kept in m_front. It
 * checks whether a weight change after a handled article still fits that article's original
 * tolerance window. It also checks whether a weight lies in the pay window and whether changing
 * weight should stop the entry belt, using the moving sub-state and per-direction counts. Weight
 * increase monitoring needs the order startWeightIncTrackingTimer, then updateWeightIncCount for
 * each change, then stopWeightIncTrackingTimer, then getWeightIncViolation. isOkToStartSession
 * gates a new session on the exit logic and on the scale weight.
 */
#include <cstdlib>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "LibExitLogic/Source/ExitLogicControlInterface.h"
#include "LibFlowLogic/Source/ZelkanQuobel/FlowTimerService.h"
#include "LibFlowLogic/Source/ZelkanQuobel/Machine.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/StateRecords.h"
#include "LibLogger/Source/Logger.h"
#include "LibUtilities/Source/ExtendedErrorInformation/ExtendedErrorInfo.h"
#include "LibUtilities/Source/ExtendedErrorInformation/ExtendedErrorInfoLogger.h"

namespace zarn {
namespace sco {
namespace flowLogic {

#define SM_LOG(level) SCO_LOG("StateMachineImplementation", level)

typedef StateMachineImplementation::Machine Machine;

namespace {

// Changing weights a heavy load needs before the belt stops: 1 below the low
// threshold, interpolated up to the high threshold, the high length above it.
// A negative load is light; thresholds that leave no span give the high length.
int filterLength(int load, const StopEntryBeltFilterParams& p)
{
    // Any load below the low threshold, negative loads included, needs a single changing event.
    if (load < p.lowThresholdWeight)
    {
        return 1;
    }
    // Also catches thresholds with no span between them, which would otherwise divide by zero or
    // by a negative number below.
    if (load > p.highThresholdWeight || p.highThresholdWeight <= p.lowThresholdWeight)
    {
        return p.highThresholdFilterLength;
    }
    // Example: thresholds 1000 and 3000 with lengths 2 and 6. A load of 2000 gives share 0.5 and a
    // length of 2 + int(0.5 * 4) = 4. A load of exactly 1000 gives share 0, which is the low
    // length.
    const double share = static_cast<double>(load - p.lowThresholdWeight) /
                         static_cast<double>(p.highThresholdWeight - p.lowThresholdWeight);
    // The cast truncates toward zero, so fractional lengths round down for increasing lengths.
    return p.lowThresholdFilterLength +
           static_cast<int>(share * static_cast<double>(p.highThresholdFilterLength - p.lowThresholdFilterLength));
}

} // namespace

// Accepts a weight change only if, applied to the last handled article, it keeps that article
// inside the tolerance window saved when it was handled. Each guard below rejects the check before
// the window test.
bool Machine::postWeightAcceptFunction(int diff)
{
    StateMachineImplementation& f = *m_front;
    if (!f.m_postWeightAcceptEnabled)
    {
        return false;
    }
    const SecurityLevelHandlerBase::ArticlesHandledWeightInfo& info = f.m_postWeightAcceptInfo;
    if (!info.valid)
    {
        SM_LOG(TRACE) << "PostWeightAcceptFunction NOT Active";
        return false;
    }
    // With no sum on the scale or no handled article, there is nothing the change could belong to.
    if (getArticlesSum() <= 0 || handler()->getNbrOfHandledArticles() <= 0)
    {
        SM_LOG(TRACE) << "PostWeightAcceptFunction NOT Active, no articles handled";
        return false;
    }
    if (info.skipWeightCheck)
    {
        SM_LOG(TRACE) << "PostWeightAcceptFunction NOT Active, skip weight check";
        return false;
    }
    const int e = info.expectedWeight;
    const int t = info.tolerance;
    // Example: an expected weight of 500 gives a limit of 400, so a tolerance of 450 turns the
    // check off as too loose to judge.
    const int limit = static_cast<int>(static_cast<float>(e) * 0.8f);
    if (t > limit)
    {
        SM_LOG(TRACE) << "PostWeightAcceptFunction NOT Active, tolerance to big";
        return false;
    }
    const int change = std::abs(diff);
    // The size of the change is limited in both directions by the configured maximum.
    if (change > f.m_postWeightAcceptMaxWeightChange)
    {
        SM_LOG(TRACE) << "PostWeightAcceptFunction NOT Active, weight change (" << change << ") greater then max value ("
                      << f.m_postWeightAcceptMaxWeightChange << ")";
        return false;
    }
    // Example: expected 500, deviation 10, diff -30 gives w = 480. With tolerance 50 the window is
    // [450, 550], so the change is accepted.
    const int w = e + info.deviation + diff;
    if (w >= e - t && w <= e + t)
    {
        SM_LOG(INFO) << "Guarded transition (weight OK, weight diff from last handled article (" << diff
                     << ") results in article weight (" << w << ") inside original tolerance window [" << (e - t)
                     << ", " << (e + t) << "]";
        return true;
    }
    SM_LOG(TRACE) << "Weight change from previous handled article (" << diff << ") results in article weight (" << w
                  << ") outside original tolerance window [" << (e - t) << ", " << (e + t) << "]";
    return false;
}

bool Machine::settledOffSum(int weight)
{
    // The change is measured from the current article sum.
    return postWeightAcceptFunction(weight - getArticlesSum());
}

bool Machine::withinPayWindow(int weight)
{
    const int d = weight - getArticlesSum();
    const int threshold = getAbuseIncThresholdWeight();
    // Example: sum 1000, stable range 5, threshold 20. Weight 996 (d = -4) is inside; 1025 (d =
    // 25) is outside. A threshold of 0 means there is no upper limit.
    return d >= -getStableWeightRange() && (threshold == 0 || d <= threshold);
}

bool Machine::changingWeightFilter(MovingSubState subState, const ChangingWeightEvent& event, bool reset)
{
    StateMachineImplementation& f = *m_front;
    if (subState != f.m_prevSubState)
    {
        SM_LOG(DEBUG) << "Change of Moving SubState";
    }
    // A reset, or the step from WAITING to PASSING, clears the counts and records the sub-state
    // without counting this event or stopping the belt.
    if (reset || (subState == SUB_STATE_PASSING && f.m_prevSubState == SUB_STATE_WAITING))
    {
        SM_LOG(TRACE) << "Clearing changing weight counts";
        f.m_totalChangingCnt = 0;
        f.m_posChangingCnt = 0;
        f.m_negChangingCnt = 0;
        f.m_prevSubState = subState;
        return false;
    }
    const int change = event.diff;
    // Estimated load after this change, taken from the last stable weight.
    const int load = lastStableWeight().weight + change;
    ++f.m_totalChangingCnt;
    // Changes from -4 to 0 add to the total only; they count neither as positive nor as negative.
    if (change >= 1)
    {
        ++f.m_posChangingCnt;
    }
    else if (change <= -5)
    {
        ++f.m_negChangingCnt;
    }
    else
    {
        SM_LOG(DEBUG) << "Negative change neglected since > -5";
    }
    const unsigned total = f.m_totalChangingCnt;
    const unsigned pos = f.m_posChangingCnt;
    const unsigned neg = f.m_negChangingCnt;
    SM_LOG(TRACE) << "Changing weight(change: " << change << " ,weight: " << load << " total: " << total
                  << " pos: " << pos << " neg: " << neg;

    const StopEntryBeltFilterParams params = f.getStopEntyBeltFilterParams();
    const int length = filterLength(load, params);
    // A negative configured length is clamped to 0 before it is compared with the unsigned counts.
    const unsigned ulength = static_cast<unsigned>(length < 0 ? 0 : length);
    // Heavy means strictly above the low threshold, so a load equal to it is treated as light
    // here.
    const bool heavy = load > params.lowThresholdWeight;
    bool stop = false;

    switch (subState)
    {
    case SUB_STATE_WAITING:
        // WAITING: a heavy load stops the belt once the total count reaches the filter length. A
        // light load stops it on its second positive change, and never on a change of 0 or below.
        if (heavy && total < ulength)
        {
            SM_LOG(TRACE) << "Heavy article don't stop belt yet in SUB_STATE_WAITING";
        }
        else if (heavy)
        {
            SM_LOG(TRACE) << "Stop entry belt ( Heavy article && > " << length << " change ) in SUB_STATE_WAITING";
            stop = true;
        }
        else if (change <= 0)
        {
            SM_LOG(DEBUG) << "Don't stop on negative in SUB_STATE_WAITING";
        }
        else if (pos < 2)
        {
            SM_LOG(DEBUG) << "Don't stop on first positive in SUB_STATE_WAITING";
        }
        else
        {
            SM_LOG(TRACE) << "Stop entry belt ( > 1 pos inc ) in SUB_STATE_WAITING";
            stop = true;
        }
        break;
    case SUB_STATE_PASSING:
        // PASSING: a heavy load waits out the filter length only for negative changes of -4 or
        // less, counted in neg. Any other heavy event stops the belt at once. For a light load,
        // pos counts across events, so after one positive change even a small change stops the
        // belt.
        if (heavy && change <= -4 && neg < ulength)
        {
            SM_LOG(TRACE) << "Don't stop entry belt ( Heavy article && < " << length
                          << " negative change in SUB_STATE_PASSING)";
        }
        else if (heavy && change <= -4)
        {
            SM_LOG(TRACE) << "Stop entry belt ( Heavy article && > " << length
                          << " negative change in SUB_STATE_PASSING)";
            stop = true;
        }
        else if (heavy && pos >= 1)
        {
            SM_LOG(TRACE) << "Stop entry belt ( >= 1 pos inc in SUB_STATE_PASSING) ";
            stop = true;
        }
        else if (heavy)
        {
            stop = true;
        }
        else if (change <= -4)
        {
            SM_LOG(TRACE) << "Stop entry negative in SUB_STATE_PASSING";
            stop = true;
        }
        else if (pos == 0)
        {
            SM_LOG(DEBUG) << "Never Don't stop on positive in SUB_STATE_PASSING";
        }
        else
        {
            SM_LOG(TRACE) << "Stop entry belt ( >= 1 pos inc ) ";
            stop = true;
        }
        break;
    case SUB_STATE_PASSED:
    default:
    {
        // PASSED: the heavy-load delay applies only while at most one article is unhandled.
        // Otherwise a light or multi-article load stops on a change of -5 or less, or on a second
        // positive change.
        const bool single = getNbrOfUnhandledArticles() <= 1;
        if (single && heavy && total < ulength)
        {
            SM_LOG(TRACE) << "Single scan and Heavy article don't stop belt yet in SUB_STATE_PASSED";
        }
        else if (single && heavy)
        {
            SM_LOG(TRACE) << "Stop entry belt ( Single scan and Heavy article && > " << length
                          << " change in SUB_STATE_PASSED)";
            stop = true;
        }
        else if (change <= -5)
        {
            SM_LOG(TRACE) << "Stop entry negative in SUB_STATE_PASSED";
            stop = true;
        }
        else if (pos < 2)
        {
            SM_LOG(DEBUG) << "Don't stop on first positive in SUB_STATE_PASSED";
        }
        else
        {
            SM_LOG(TRACE) << "Stop entry belt ( > 1 pos inc in SUB_STATE_PASSED) ";
            stop = true;
        }
        break;
    }
    }
    if (stop)
    {
        // Counts are cleared after each stop so the next decision starts from zero. The sub-state
        // is recorded on every path.
        f.m_totalChangingCnt = 0;
        f.m_posChangingCnt = 0;
        f.m_negChangingCnt = 0;
    }
    f.m_prevSubState = subState;
    return stop;
}

void Machine::startWeightIncTrackingTimer()
{
    StateMachineImplementation& f = *m_front;
    if (!f.m_weightIncMonitoring)
    {
        return;
    }
    SM_LOG(DEBUG) << "Start Weight Inc Tracking Timer";
    // The counts are reset before the start time is taken, and without looking at any time filter.
    updateWeightIncCount(0, true);
    f.m_weightIncStartTime = f.m_timers->now();
}

void Machine::updateWeightIncCount(int change, bool reset)
{
    StateMachineImplementation& f = *m_front;
    if (!f.m_weightIncMonitoring)
    {
        return;
    }
    if (reset)
    {
        f.m_weightIncCount = 0;
        f.m_maxWeightChange = 0;
        f.m_lastWeightIncChange = 0;
        return;
    }
    const boost::posix_time::ptime now = f.m_timers->now();
    // Elapsed milliseconds since start. With no start time, 0 is used, which stays inside any time
    // filter of 0 or more.
    const long long elapsed =
        f.m_weightIncStartTime.is_not_a_date_time() ? 0 : (now - f.m_weightIncStartTime).total_microseconds() / 1000;
    // Example: with a 300 ms filter, a change at 300 ms is ignored and one at 301 ms is counted.
    if (elapsed <= f.m_weightIncFilterTimeMs)
    {
        SM_LOG(DEBUG) << "Weight change (" << change << ") neglected since time filter active (" << elapsed << "/"
                      << f.m_weightIncFilterTimeMs << ")";
        return;
    }
    // Only changes strictly above the threshold count as increases.
    if (change <= f.m_weightIncThreshold)
    {
        SM_LOG(DEBUG) << "Weight change (" << change << ") neglected since below threshold (" << f.m_weightIncThreshold
                      << ")";
        return;
    }
    ++f.m_weightIncCount;
    SM_LOG(DEBUG) << "New Weight INC Count: " << f.m_weightIncCount;
    // The largest increase and its time are kept; the last increase is kept for the bottle
    // signature check.
    if (change > f.m_maxWeightChange)
    {
        f.m_maxWeightChange = change;
        f.m_weightIncMaxTime = now;
        SM_LOG(DEBUG) << "New Max Weight INC";
    }
    f.m_lastWeightIncChange = change;
}

void Machine::stopWeightIncTrackingTimer()
{
    StateMachineImplementation& f = *m_front;
    if (!f.m_weightIncMonitoring)
    {
        return;
    }
    SM_LOG(DEBUG) << "Stop Weight Inc Tracking Timer";
    f.m_weightIncStopTime = f.m_timers->now();
}

bool Machine::getWeightIncViolation()
{
    StateMachineImplementation& f = *m_front;
    if (!f.m_weightIncMonitoring)
    {
        return false;
    }
    // The duration is only logged; it does not affect the result.
    const long long duration = (f.m_weightIncStartTime.is_not_a_date_time() || f.m_weightIncStopTime.is_not_a_date_time())
                                   ? 0
                                   : (f.m_weightIncStopTime - f.m_weightIncStartTime).total_microseconds() / 1000;
    SM_LOG(DEBUG) << "m_weightIncCount=" << f.m_weightIncCount
                  << " m_weightIncCountThreshold=" << f.m_weightIncCountThreshold;
    SM_LOG(DEBUG) << "m_maxWeightChange=" << f.m_maxWeightChange
                  << " m_maxWeightChangeValidationThreshold=" << f.m_maxWeightChangeValidationThreshold;
    SM_LOG(DEBUG) << "weightIncMonitoringDuration_ms=" << duration;
    // Fewer increases than the threshold never give a violation.
    if (f.m_weightIncCount < f.m_weightIncCountThreshold)
    {
        return false;
    }
    // A bottle signature means only a few increases, with the last one being the largest, and the
    // largest in [low, high). A match suppresses the violation.
    if (f.m_weightIncCount <= f.m_weightIncCountBottleThreshold && f.m_maxWeightChange == f.m_lastWeightIncChange &&
        f.m_weightIncBottleLowThreshold <= f.m_maxWeightChange && f.m_maxWeightChange < f.m_weightIncBottleHighThreshold)
    {
        SM_LOG(INFO) << "Bottle signature detected, ignoring Weight INC Violation";
        return false;
    }
    // Only a stable weight of 0 or below can give a violation.
    if (lastStableWeight().weight > 0)
    {
        return false;
    }
    if (f.m_maxWeightChange > f.m_maxWeightChangeValidationThreshold)
    {
        SM_LOG(INFO) << "Weight INC violation detected (stable 0) m_weightIncCount=" << f.m_weightIncCount
                     << " m_maxWeightChange=" << f.m_maxWeightChange;
        return true;
    }
    return false;
}

bool Machine::isOkToStartSession(const std::string& receiptId)
{
    StateMachineImplementation& f = *m_front;
    // The exit logic is asked only outside Zelkan mode; there, missing exit logic counts as a
    // refusal.
    if (!isZelkan())
    {
        if (f.m_exitLogic == nullptr || !f.m_exitLogic->isOkToStartSession(receiptId))
        {
            fileTextRecord(202, "Nak due negative exit logic awaiting free belt/section");
            return false;
        }
    }
    const int range = f.getStableWeightRange();
    // Example with range 5: stable 0 and raw -3 are accepted; raw -6 falls through to the
    // configuration flag.
    if (lastStableWeight().weight >= 0 && lastRawWeight() >= -range)
    {
        return true;
    }
    if (f.m_allowStartSessionOnNegativeWeight)
    {
        return true;
    }
    fileTextRecord(205, "Nak due negative weight on scale");
    SM_LOG(WARNING) << "Stable weight is negative, and we are not allowed to start a session in this case!";
    return false;
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
