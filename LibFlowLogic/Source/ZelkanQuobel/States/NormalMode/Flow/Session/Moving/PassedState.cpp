/*
 * Settles articles after one has left the light curtain. A stable weight is first screened for
 * low-weight mode, no curtain traffic or no accepted articles. Its difference is then matched as a
 * removed weight, as the whole previous load, as the rest after a delayed handling or through the
 * zero-difference checks. A match runs the exit belts and a miss reposts a UclEvent. Every stable
 * weight clears the delayed-handled marker that PassingState sets, and a new curtain entry returns
 * to PassingState.
 */
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/Session/Moving/PassedState.h"

#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/Session/Moving/LowWeightArticle.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/Session/Moving/MovingArithmetic.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/Session/Moving/PassingState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/StateLog.h"

namespace zarn {
namespace sco {
namespace flowLogic {

#define ARTICLES_LOG(level) SCO_LOG("Articles", level)

using moving::fitsInt;
using moving::magnitude;

namespace {
// Both bounds of articlesHandled get the same weight; a 64-bit value outside the int range is
// refused before the cast, so it never truncates into a wrong match.
bool handled(StateMachineImplementation::Machine& machine, int64_t weight)
{
    return fitsInt(weight) && machine.articlesHandled(static_cast<int>(weight), static_cast<int>(weight));
}

// Used on each early return of the stable-weight reaction: runs the exit belts and drops any
// delayed-handled article so it cannot pair with a later weight.
bool runExitAndForget(StateMachineImplementation::Machine& machine)
{
    STATE_LOG(TRACE) << "Run exit belts";
    machine.runExit();
    machine.setDelayedHandledArticle(false, 0);
    return true;
}
} // namespace

PassedState::PassedState(my_context ctx) : my_base(ctx)
{
    STATE_LOG(TRACE) << "Enter Passed state";
}

PassedState::~PassedState()
{
    STATE_LOG(TRACE) << "Exit Passed state";
}

boost::statechart::result PassedState::react(const ChangingWeightEvent& event)
{
    StateMachineImplementation::Machine& machine = context<StateMachineImplementation::Machine>();
    STATE_LOG(TRACE) << "Changing weight, check diff";
    // The change is counted toward increase tracking before filtering; a true filter result lets
    // MovingState or the outer states react, false swallows it.
    machine.updateWeightIncCount(event.diff, false);
    if (machine.changingWeightFilter(StateMachineImplementation::Machine::SUB_STATE_PASSED, event, false))
    {
        return forward_event();
    }
    return discard_event();
}

boost::statechart::result PassedState::react(const LightCurtainEnterEvent&)
{
    StateMachineImplementation::Machine& machine = context<StateMachineImplementation::Machine>();
    machine.updateNbrOfLCEnterArticles(1);
    STATE_LOG(DEBUG) << "(NbrOfAcceptedArticles, nbrOfLCEnterArticles) (" << machine.getNbrOfAcceptedArticles() << ", "
                     << machine.getNbrOfLCEnterArticles() << ")";
    // The entry is counted before this check, so the log and the comparison below include it; with
    // nothing unhandled outside low-weight mode, the outer states get the event instead of a
    // transition.
    if (machine.getNbrOfUnhandledArticles() == 0 && !machine.getLowWeightMode())
    {
        STATE_LOG(INFO) << "Object in lightcurtain but not scanned, forward event to force UCL";
        return forward_event();
    }
    // Example: two accepted articles and a third entry give 3 > 2, so a UclEvent is reposted, yet
    // the state still moves to PassingState.
    if (machine.getNbrOfLCEnterArticles() > machine.getNbrOfAcceptedArticles())
    {
        STATE_LOG(ERROR) << "Too many articles has passed the LC....send UCL event";
        STATE_LOG(DEBUG) << "maxNbrOfAcceptedArticles= " << machine.getNbrOfAcceptedArticles()
                         << " nbrOfLCArticles: " << machine.getNbrOfLCEnterArticles();
        context<StateMachineImplementation::Machine>().repost(*this, UclEvent());
    }
    else
    {
        STATE_LOG(TRACE) << "Lightcurtain enter, transition to Passing state";
    }
    return transit<PassingState>();
}

boost::statechart::result PassedState::react(const StableWeightEvent& event)
{
    StateMachineImplementation::Machine& machine = context<StateMachineImplementation::Machine>();
    machine.stopWeightIncTrackingTimer();
    if (machine.getLowWeightMode())
    {
        runExitAndForget(machine);
        return forward_event();
    }
    const int entered = machine.getNbrOfLCEnterArticles();
    const int left = machine.getNbrOfLCLeaveArticles();
    const int threshold = machine.getArticleRegistrationThreshold();
    const int accepted = machine.getNbrOfAcceptedArticles();
    STATE_LOG(TRACE) << "nbrOfLCEnterArticles :" << entered;
    STATE_LOG(TRACE) << "nbrOfLCLeaveArticles :" << left;
    STATE_LOG(TRACE) << "nbrOfAcceptedArticles :" << accepted;
    if (entered <= 0 && left <= 0 && event.weight > 0)
    {
        ARTICLES_LOG(TRACE) << "Article handle canceled since no article has entered and leaved the LC and still "
                               "weight on belt";
        runExitAndForget(machine);
        return forward_event();
    }
    STATE_LOG(TRACE) << "nbrOfAcceptedArticles=" << accepted;
    if (accepted <= 0)
    {
        ARTICLES_LOG(TRACE) << "Article handle canceled since no weight accepted articles";
        runExitAndForget(machine);
        return forward_event();
    }

    const int64_t weight = event.weight;
    int64_t diff = event.diff;
    // During a clean-up run the difference is taken from the weight saved before it, unless the
    // new weight exceeds that saved weight by more than the stable range. Example: saved 1200 g,
    // range 5 g and new weight 1000 g give a diff of -200 in place of the event's own.
    if (machine.getCleanUpInPassing())
    {
        const int before = machine.getWeightBeforeCleanUpInPassing();
        if (weight > static_cast<int64_t>(before) + machine.getStableWeightRange())
        {
            STATE_LOG(TRACE) << "New weight " << weight << "g is > WeightBeforeCleanUpInPass " << before
                             << "g, exit Clean Up Mode";
            machine.setCleanUpInPassing(false);
        }
        else
        {
            STATE_LOG(TRACE) << "Selecting to use WeightBeforeCleanUpInPassing";
            diff = weight - before;
        }
    }
    STATE_LOG(TRACE) << "New stable weight, check diff against articles and forward event";
    // weightBefore is the load before this change; zeroDiffWeight offers it to the zero-difference
    // checks only when two or fewer articles are unhandled, and is -1 otherwise or when it does
    // not fit an int.
    const int64_t weightBefore = weight - diff;
    const int zeroDiffWeight =
        machine.getNbrOfUnhandledArticles() <= 2 && fitsInt(weightBefore) ? static_cast<int>(weightBefore) : -1;

    // Clears only the clean-up flag; the exit belts are run once below when an article is settled.
    auto endCleanUp = [&machine] {
        if (machine.getCleanUpInPassing())
        {
            STATE_LOG(TRACE) << "Disable Clean Up in Passing";
            machine.setCleanUpInPassing(false);
        }
        STATE_LOG(TRACE) << "Run exit belts";
    };

    bool settled = false;
    if (magnitude(diff) > threshold)
    {
        // The removed weight is tried as the article first. Example: weight 800 and diff -300 try
        // 300 g; if that fails, the whole previous load of 1100 g is tried.
        STATE_LOG(TRACE) << "Call articlesHandled 1: " << -diff;
        if (handled(machine, -diff))
        {
            endCleanUp();
            settled = true;
        }
        else
        {
            STATE_LOG(TRACE) << "Call articlesHandled 2: " << weightBefore;
            int delayedWeight = 0;
            if (handled(machine, weightBefore))
            {
                endCleanUp();
                settled = true;
            }
            else if (machine.getLowWeightArticleInAction())
            {
                STATE_LOG(TRACE) << "No article handled, probably an LowWeight article falling off the belt";
            }
            else if (machine.getDelayedHandledArticle(delayedWeight) && weight == 0)
            {
                const int64_t second = -diff - delayedWeight;
                STATE_LOG(TRACE) << "Call articlesHandled, second article after delayed: " << second;
                handled(machine, second);
            }
            else
            {
                STATE_LOG(ERROR) << "Error calling articlesHandled (wrong weight)";
                STATE_LOG(TRACE) << "Send UCL event";
                context<StateMachineImplementation::Machine>().repost(*this, UclEvent());
            }
        }
    }
    else
    {
        if (machine.articlesHandledZeroDiff(zeroDiffWeight))
        {
            endCleanUp();
            settled = true;
        }
        else if (entered > 0 && left == entered && accepted == entered &&
                 machine.forcedArticleHandledZeroDiff(zeroDiffWeight))
        {
            endCleanUp();
            settled = true;
        }
    }
    if (settled)
    {
        machine.runExit();
    }

    STATE_LOG(DEBUG) << "(l_registered, getPendingLowWeightMode) (" << (settled ? 1 : 0) << " , "
                     << (machine.getPendingLowWeightMode() ? 1 : 0) << " )";
    // Settling at the curtain's leave counts only for this stable weight.
    machine.setDelayedHandledArticle(false, 0);

    if (settled)
    {
        // A weight-increase violation turns a settled article into a UclEvent, and discarding
        // keeps this weight from the outer states.
        if (machine.getWeightIncViolation())
        {
            STATE_LOG(TRACE) << "Weight INC Violation detected, force UCL";
            context<StateMachineImplementation::Machine>().repost(*this, UclEvent());
            return discard_event();
        }
        if (machine.getPendingLowWeightMode())
        {
            STATE_LOG(DEBUG) << "(nbrOfLCEnterArticles, nbrOfLCLeaveArticles) (" << machine.getNbrOfLCEnterArticles()
                             << ", " << machine.getNbrOfLCLeaveArticles() << ")";
            // When the accepted count equals the entered count, the pending low-weight article is
            // consumed at once and the event is forwarded, returning before the in-action flag
            // below is cleared; otherwise low-weight mode starts now.
            if (machine.getNbrOfAcceptedArticles() > 0 &&
                machine.getNbrOfAcceptedArticles() == machine.getNbrOfLCEnterArticles())
            {
                moving::consumeLowWeightArticle(machine);
                return forward_event();
            }
            STATE_LOG(TRACE) << "Activate Pending Low Weight Mode";
            machine.setLowWeightMode(true);
            machine.cancelLowWeightBeltTimer();
            STATE_LOG(TRACE) << "Clear Pending Low Weight Mode";
            machine.setPendingLowWeightMode(false);
        }
    }
    if (machine.getLowWeightArticleInAction())
    {
        STATE_LOG(TRACE) << "Clear Low Weight Article in action";
        machine.setLowWeightArticleInAction(false);
    }
    return forward_event();
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
