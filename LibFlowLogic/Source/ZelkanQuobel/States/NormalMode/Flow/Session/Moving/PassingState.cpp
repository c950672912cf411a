/*
 * Tracks an article while it is inside the light curtain. Entering runs the exit belts and stamps
 * the time, and changing weights note a first increase that the destructor weighs against the
 * length of the stay. A stable weight either settles an article at once, is stored in
 * m_delayedStableWeight for the curtain leave, or, when it matches nothing, starts clean-up runs
 * of the entry belt measured from a saved weight. The curtain leave settles any delayed weight,
 * records it on the machine and moves to PassedState.
 */
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/Session/Moving/PassingState.h"

#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/Session/Moving/LowWeightArticle.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/Session/Moving/MovingArithmetic.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/Session/Moving/PassedState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/StateLog.h"

namespace zarn {
namespace sco {
namespace flowLogic {

#define ARTICLES_LOG(level) SCO_LOG("Articles", level)

using moving::fitsInt;
using moving::magnitude;

namespace {
// m_cleanUpTries is tested before it is incremented, so tries 0, 1 and 2 run the entry belt and
// the fourth mismatch gives up.
const int kMaxCleanUpTries = 3;

bool handled(StateMachineImplementation::Machine& machine, int64_t weight)
{
    return fitsInt(weight) && machine.articlesHandled(static_cast<int>(weight), static_cast<int>(weight));
}

bool fitsScanned(StateMachineImplementation::Machine& machine, int64_t weight)
{
    return fitsInt(weight) && machine.checkWeightOfScannedArticles(static_cast<int>(weight));
}
} // namespace

// A delayed stable weight of (0, 0) means none is pending; the increase time stays unset until a
// first rise is seen.
PassingState::PassingState(my_context ctx)
    : my_base(ctx)
    , m_changingWeightCount(0)
    , m_weightIncreaseSeen(false)
    , m_exitTime(boost::posix_time::not_a_date_time)
    , m_weightIncreaseTime(boost::posix_time::not_a_date_time)
    , m_delayedStableWeight(0, 0)
    , m_cleanUpTries(0)
{
    StateMachineImplementation::Machine& machine = context<StateMachineImplementation::Machine>();
    STATE_LOG(TRACE) << "Enter Passing state";
    m_enterTime = machine.monotonicNow();
    STATE_LOG(TRACE) << "Run exit belts";
    machine.runExit();
}

PassingState::~PassingState()
{
    StateMachineImplementation::Machine& machine = context<StateMachineImplementation::Machine>();
    // The increase time is read only when m_weightIncreaseSeen is set, which is exactly when it
    // was stamped. Example: a 2000 ms stay with the rise at 400 ms gives 20% and is filtered out;
    // a rise at 1000 ms gives 50% and is reported.
    if (machine.getUCLIncInPassingState() && m_weightIncreaseSeen)
    {
        m_exitTime = machine.monotonicNow();
        const int64_t duration = (m_exitTime - m_enterTime).total_microseconds() / 1000;
        const int64_t increaseTime = (m_weightIncreaseTime - m_enterTime).total_microseconds() / 1000;
        // A duration of 0 or less gives no finite percentage: the increase is flagged.
        const double percentage = moving::increasePercentage(duration, increaseTime);
        STATE_LOG(DEBUG) << "Passing state duration: " << duration << " ms, Positive Weight Inc from Enter: "
                         << increaseTime << " ms, Percent: " << percentage;
        if (moving::increaseFilteredOut(percentage))
        {
            STATE_LOG(DEBUG) << "Weigth increase in passing state filtred out " << percentage << "["
                             << moving::kIncreaseFilterLow << "," << moving::kIncreaseFilterHigh << "]";
        }
        else
        {
            machine.weightHasIncreasedInPassingState(true);
        }
    }
    STATE_LOG(TRACE) << "Exit Passing state";
}

boost::statechart::result PassingState::react(const ChangingWeightEvent& event)
{
    StateMachineImplementation::Machine& machine = context<StateMachineImplementation::Machine>();
    STATE_LOG(TRACE) << "Changing weight, check diff";
    machine.updateWeightIncCount(event.diff, false);
    ++m_changingWeightCount;
    // Only the first changing weight of the stay can mark an increase, so a first drop followed by
    // a rise marks nothing.
    if (event.diff > 0 && m_changingWeightCount == 1)
    {
        m_weightIncreaseSeen = true;
        m_weightIncreaseTime = machine.monotonicNow();
    }
    if (machine.changingWeightFilter(StateMachineImplementation::Machine::SUB_STATE_PASSING, event, false))
    {
        return forward_event();
    }
    return discard_event();
}

boost::statechart::result PassingState::react(const LightCurtainLeaveEvent&)
{
    StateMachineImplementation::Machine& machine = context<StateMachineImplementation::Machine>();
    STATE_LOG(TRACE) << "Lightcurtain leave";
    machine.updateNbrOfLCLeaveArticles(1);
    STATE_LOG(DEBUG) << "(nbrOfLCEnterArticles, nbrOfLCLeaveArticles) (" << machine.getNbrOfLCEnterArticles() << ", "
                     << machine.getNbrOfLCLeaveArticles() << ")";
    // In low-weight mode the clean-up stop and the delayed-weight handling below are skipped
    // entirely.
    if (machine.getLowWeightMode())
    {
        // The object that left was the low-weight article.
        machine.articleHandleAllLowWeight();
        moving::consumeLowWeightArticle(machine);
        return transit<PassedState>();
    }
    // The entry belt started by a clean-up run is stopped once the article leaves.
    if (machine.getCleanUpInPassing())
    {
        STATE_LOG(TRACE) << "Stop Entry belt";
        machine.stopEntry();
    }
    // A delayed weight is settled here from its load before the change, first by the
    // zero-difference check and then as a plain weight. Either way the machine records it, so a
    // later drop can be paired with it or skipped. m_delayedStableWeight itself ends with this
    // state at the transit.
    if (m_delayedStableWeight.weight != 0)
    {
        STATE_LOG(TRACE) << "Handle delayed stable weight...Call articlesHandledZeroDiff";
        const int64_t before = static_cast<int64_t>(m_delayedStableWeight.weight) - m_delayedStableWeight.diff;
        const int zeroDiffWeight = machine.getNbrOfUnhandledArticles() <= 2 && fitsInt(before) ? static_cast<int>(before)
                                                                                                : -1;
        if (machine.articlesHandledZeroDiff(zeroDiffWeight))
        {
            STATE_LOG(TRACE) << "Article handled with zero diff";
            machine.setDelayedHandledArticle(true, fitsInt(before) ? static_cast<int>(before) : 0);
        }
        else
        {
            STATE_LOG(TRACE) << "Handle delayed stable weight...Call articlesHandled 2: " << before;
            if (handled(machine, before))
            {
                machine.setDelayedHandledArticle(true, static_cast<int>(before));
                STATE_LOG(TRACE) << "Run exit belts";
                machine.runExit();
            }
            else
            {
                STATE_LOG(ERROR) << "Error calling articlesHandled (wrong weight)";
                STATE_LOG(TRACE) << "Send UCL event";
                context<StateMachineImplementation::Machine>().repost(*this, UclEvent());
            }
        }
    }
    STATE_LOG(TRACE) << "Transition to Passed state";
    return transit<PassedState>();
}

boost::statechart::result PassingState::react(const StableWeightEvent& event)
{
    StateMachineImplementation::Machine& machine = context<StateMachineImplementation::Machine>();
    machine.stopWeightIncTrackingTimer();
    if (machine.getLowWeightMode())
    {
        STATE_LOG(TRACE) << "Run exit belts";
        machine.runExit();
        return forward_event();
    }
    const int accepted = machine.getNbrOfAcceptedArticles();
    const int unhandled = machine.getNbrOfUnhandledArticles();
    const int threshold = machine.getArticleRegistrationThreshold();
    // A delayed weight with a non-zero diff blocks any new registration until the curtain leave;
    // one with a diff of 0 does not.
    if (m_delayedStableWeight.weight != 0 && m_delayedStableWeight.diff != 0)
    {
        STATE_LOG(TRACE)
            << "Don't try to register article based on the new stable weigth since we have a delayed handling pending";
        return forward_event();
    }
    STATE_LOG(TRACE) << "nbrOfAcceptedArticles=" << accepted << "  nbrOfScannedArticles=" << unhandled;
    if (accepted <= 0)
    {
        ARTICLES_LOG(TRACE) << "Article handle canceled since no weight accepted articles";
        STATE_LOG(TRACE) << "Run exit belts";
        machine.runExit();
        return forward_event();
    }
    int delayedWeight = 0;
    // Example: an article of 300 g handled at the leave, a diff of -305 and a threshold of 10 give
    // |305 - 300| = 5, so this drop is that article and only the exit belts run.
    if (machine.getDelayedHandledArticle(delayedWeight) &&
        magnitude(-static_cast<int64_t>(event.diff) - delayedWeight) <= threshold)
    {
        ARTICLES_LOG(TRACE)
            << "Article handle canceled since article that fell off the belt is already handled as delayed at LC leave";
        machine.setDelayedHandledArticle(false, 0);
        STATE_LOG(TRACE) << "Run exit belts";
        machine.runExit();
        return forward_event();
    }
    STATE_LOG(TRACE) << "New stable weight, check diff against articles and forward event";

    StableWeightEvent evaluated(event);
    int64_t diff = event.diff;
    // During clean-up the diff is measured from the weight saved before it, and evaluated carries
    // that diff, or 0 if it does not fit an int, into any delayed handling.
    if (machine.getCleanUpInPassing())
    {
        STATE_LOG(TRACE) << "Selecting to use WeightBeforeCleanUpInPassing";
        diff = static_cast<int64_t>(event.weight) - machine.getWeightBeforeCleanUpInPassing();
        evaluated = StableWeightEvent(event.weight, fitsInt(diff) ? static_cast<int>(diff) : 0);
    }
    const int64_t weight = event.weight;

    bool isHandled = false;
    bool decided = false;
    if (magnitude(diff) > threshold)
    {
        STATE_LOG(TRACE) << "Call articlesHandled 1: " << -diff;
        if (handled(machine, -diff))
        {
            if (machine.getCleanUpInPassing())
            {
                STATE_LOG(TRACE) << "Disable Clean Up in Passing";
                machine.setCleanUpInPassing(false);
            }
            STATE_LOG(TRACE) << "Run exit belts";
            machine.runExit();
            isHandled = true;
            decided = true;
        }
    }
    // This is also reached when a large drop matched no article; with the accepted and unhandled
    // counts equal, nothing is registered and no delay is stored.
    if (!decided && accepted == unhandled)
    {
        STATE_LOG(TRACE) << "No articles handled since nbrOfAcceptedArticles == nbrOfScannedArticles";
        decided = true;
    }
    // A small difference is delayed only when checkEqualWeightArticles holds, and in that case the
    // exit belts run too.
    if (!decided && magnitude(diff) <= threshold)
    {
        if (machine.checkEqualWeightArticles())
        {
            STATE_LOG(TRACE) << "Delay handling of stable weight (zero diff articles)" << weight << " " << diff;
            m_delayedStableWeight = evaluated;
            if (machine.getCleanUpInPassing())
            {
                STATE_LOG(TRACE) << "Disable Clean Up in Passing";
                machine.setCleanUpInPassing(false);
            }
            STATE_LOG(TRACE) << "Run exit belts";
            machine.runExit();
            isHandled = true;
        }
        else
        {
            STATE_LOG(TRACE) << "No articles handled";
        }
        decided = true;
    }
    if (!decided)
    {
        // The second sum is the current plus the previous load; for example, weight 700 and diff
        // 200 give 700 + 500 = 1200. Unlike the small-difference delay, no exit belts run here.
        if (fitsScanned(machine, weight) || fitsScanned(machine, 2 * weight - diff))
        {
            STATE_LOG(TRACE) << "Delay handling of stable weight " << weight << " " << diff;
            m_delayedStableWeight = evaluated;
            if (machine.getCleanUpInPassing())
            {
                STATE_LOG(TRACE) << "Disable Clean Up in Passing";
                machine.setCleanUpInPassing(false);
            }
            isHandled = true;
        }
        else
        {
            STATE_LOG(TRACE) << "No delayed handling cause weight does not match scanned article(s)";
        }
    }

    if (isHandled)
    {
        if (machine.getWeightIncViolation())
        {
            STATE_LOG(TRACE) << "Weight INC Violation detected, force UCL";
            context<StateMachineImplementation::Machine>().repost(*this, UclEvent());
            return discard_event();
        }
    }
    else if (machine.getNbrOfUnhandledArticles() != 0 && !machine.checkArticles(event.weight))
    {
        if (machine.getWeightIncViolation())
        {
            STATE_LOG(TRACE) << "Weight INC Violation detected, force UCL";
            context<StateMachineImplementation::Machine>().repost(*this, UclEvent());
            return discard_event();
        }
        if (m_cleanUpTries++ >= kMaxCleanUpTries)
        {
            STATE_LOG(TRACE) << "All Clean Up tries consumed....sorry";
        }
        else
        {
            STATE_LOG(TRACE) << "Weigth doesn't match any scanned article. Could it be one lying on both belts?";
            if (!machine.getCleanUpInPassing())
            {
                const int64_t before = static_cast<int64_t>(machine.lastStableWeight().weight) - diff;
                STATE_LOG(TRACE) << "Enable Clean Up in Passing, weight before clean up: " << before;
                machine.setCleanUpInPassing(true);
                machine.setWeightBeforeCleanUpInPassing(fitsInt(before) ? static_cast<int>(before) : 0);
            }
            STATE_LOG(TRACE) << "Clean Up: Run entry belt. Cnt: " << m_cleanUpTries;
            machine.startWeightIncTrackingTimer();
            machine.runEntry();
            // Discarding keeps this unmatched weight from the outer states while the entry belt
            // runs.
            return discard_event();
        }
    }

    // m_cleanUpTries is reset only here, so paths that already cleared the clean-up flag keep
    // their count; the give-up path also lands here.
    if (machine.getCleanUpInPassing())
    {
        STATE_LOG(TRACE) << "Disable Clean Up in Passing";
        machine.setCleanUpInPassing(false);
        m_cleanUpTries = 0;
    }
    // Pending low-weight mode starts only after a weight was handled or delayed.
    if (isHandled && machine.getPendingLowWeightMode())
    {
        STATE_LOG(TRACE) << "Activate Pending Low Weight Mode";
        machine.setLowWeightMode(true);
        STATE_LOG(TRACE) << "Clear Pending Low Weight Mode";
        machine.setPendingLowWeightMode(false);
    }
    return forward_event();
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
