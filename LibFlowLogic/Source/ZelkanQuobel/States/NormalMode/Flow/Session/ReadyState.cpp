/*
 * Decides what a settled scale means while the session is open and no transport runs. When nothing
 * is scanned or unvalidated, a stable weight is first held back as a delayed weight. Otherwise it
 * is offered to the security-level handler, whose verdict can settle it, drop it or raise an
 * error. Only an undecided weight reaches the Zelkan or Quobel rules. The Zelkan rules compare the
 * weight with the running articles sum and hand matching articles over in place, while the Quobel
 * rules enter the moving state to carry accepted articles away. Timer ticks count down the
 * delayed-weight window, remind and purge articles, and may switch pending low-weight mode on.
 */
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/Session/ReadyState.h"

#include <algorithm>
#include <list>
#include <string>

#include "LibFlowLogic/Source/ZelkanQuobel/Machine.h"
#include "LibFlowLogic/Source/ZelkanQuobel/QuobelTunnelHandler.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/ErrorAwayState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/ErrorIncState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/Session/ErrorScanState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/Session/ErrorTouchState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/Session/MovingState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/Session/Moving/WaitingState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/StateLog.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/StateRecords.h"

namespace zarn {
namespace sco {
namespace flowLogic {

typedef StateMachineImplementation::Machine Machine;

// m_lowWeightArticlePlaced starts false on each entry and is set by a rising changing weight in
// Quobel low-weight mode. m_delayedStableWeightTimer counts timer ticks, with 0 meaning no
// delayed-weight window is running.
ReadyState::ReadyState(my_context ctx) : my_base(ctx), m_lowWeightArticlePlaced(false), m_delayedStableWeightTimer(0)
{
    STATE_LOG(TRACE) << "Enter Ready state";
    context<Machine>().reportSessionState(SessionStateType::OPEN);
}

ReadyState::~ReadyState()
{
    STATE_LOG(TRACE) << "Exit Ready state";
}

boost::statechart::result ReadyState::react(const TimerEvent&)
{
    Machine& machine = context<Machine>();
    StateMachineImplementation& front = machine.front();
    // The check comes before the decrement, so a window set to 3 flushes on the fourth tick: 3 to
    // 2, 2 to 1, 1 to 0, and then the tick that sees 0 handles the delayed weights.
    if (m_delayedStableWeightTimer == 0 && front.getNumberOfDelayedStableWeights() > 0)
    {
        front.handleDelayedStableWeights("Delayed Stable Weight timeout");
    }
    // Clamps at 0, so an idle window never goes negative.
    m_delayedStableWeightTimer = std::max(m_delayedStableWeightTimer - 1, 0);
    // Without a handler the level stays 6, so pending low-weight mode can still be switched on
    // below.
    int level = 6;
    boost::shared_ptr<SecurityLevelHandlerBase> handler = front.getArticleInterface();
    if (handler)
    {
        level = handler->getSecurityLevel();
        const SecurityReportType verdict = handler->timerEvent();
        if (verdict == SecurityReport::ErrorScan)
        {
            return transit<ErrorScanState>();
        }
        if (verdict == SecurityReport::ArticleHandle)
        {
            machine.articlesHandled(-1, 0);
        }
    }
    machine.remindArticles();
    // Pending low-weight mode turns on only when purgeArticles returns true and the level is 6.
    // Unlike activatePendingLowWeightMode, this path handles the low-weight articles at once
    // instead of through the handle timer.
    if (machine.purgeArticles() && machine.getPendingLowWeightMode() && level == 6)
    {
        STATE_LOG(TRACE) << "Activate Low Weight Mode";
        machine.setLowWeightMode(true);
        STATE_LOG(TRACE) << "Clear Pending Low Weight Mode";
        machine.setPendingLowWeightMode(false);
        machine.setLowWeightModeStartWeight(machine.getArticlesSum());
        STATE_LOG(TRACE) << "Weight at enter Low Weight Mode: " << machine.getArticlesSum();
        machine.articleHandleAllLowWeight();
    }
    return forward_event();
}

boost::statechart::result ReadyState::react(const ValidArticleEvent&)
{
    StateMachineImplementation& front = context<Machine>().front();
    // A new valid article flushes any held weights at once and clears the window, so they are
    // judged now rather than when the window runs out.
    if (front.getNumberOfDelayedStableWeights() > 0)
    {
        m_delayedStableWeightTimer = 0;
        front.handleDelayedStableWeights("Valid article event");
    }
    return forward_event();
}

boost::statechart::result ReadyState::react(const NonBarcodedEvent&)
{
    StateMachineImplementation& front = context<Machine>().front();
    if (front.getNumberOfDelayedStableWeights() > 0)
    {
        m_delayedStableWeightTimer = 0;
        front.handleDelayedStableWeights("Non barcoded event");
    }
    return forward_event();
}

boost::statechart::result ReadyState::react(const PaySessionEvent& event)
{
    boost::shared_ptr<SecurityLevelHandlerBase> handler = context<Machine>().front().getArticleInterface();
    // When a handler's requestPay returns true, the result is set to false and the outer states
    // never see the event. Without a handler, or when it returns false, the outer states decide.
    if (handler && handler->requestPay())
    {
        event.result->setValue(false);
        return discard_event();
    }
    return forward_event();
}

boost::statechart::result ReadyState::react(const LowWeightHandleTimerEvent&)
{
    Machine& machine = context<Machine>();
    // Needs a security handler; otherwise the event is dropped without handling any article.
    if (machine.front().getArticleInterface())
    {
        STATE_LOG(TRACE) << "Ready State LowWeightHandleTimerEvent";
        if ((machine.getLowWeightMode() || machine.getPendingLowWeightMode()) &&
            machine.getNbrOfUnhandledArticles() != 0)
        {
            machine.articleHandleAllLowWeight();
        }
    }
    return discard_event();
}

boost::statechart::result ReadyState::react(const LowWeightBeltTimerEvent&)
{
    Machine& machine = context<Machine>();
    STATE_LOG(TRACE) << "ReadyState LowWeightHandleTimerEvent";
    STATE_LOG(TRACE) << "It's time to transit to MovingState";
    // In low-weight mode the article is marked in action, which keeps the moving state from going
    // to Error SCAN on an unexplained weight. The belt stopped here is started again by the moving
    // state's constructor.
    if (machine.getLowWeightMode())
    {
        STATE_LOG(TRACE) << "Setting lowWeightArticleInAction to true";
        machine.setLowWeightArticleInAction(true);
    }
    machine.stopEntry();
    return transit<MovingState>();
}

boost::statechart::result ReadyState::react(const ChangingWeightEvent& event)
{
    Machine& machine = context<Machine>();
    boost::shared_ptr<SecurityLevelHandlerBase> handler = machine.front().getArticleInterface();
    // Only a handler at security level 6 lets a weight change act here or reach the outer states;
    // every other case drops it.
    if (!handler || handler->getSecurityLevel() != 6)
    {
        return discard_event();
    }
    if (machine.isZelkan())
    {
        machine.cancelLowWeightHandleTimer();
        if (machine.getLowWeightMode())
        {
            machine.articleHandleAllLowWeight();
        }
    }
    else if (event.diff > 0 && machine.getLowWeightMode())
    {
        // On Quobel, a rising weight in low-weight mode marks a placed article; quobelStableWeight
        // needs this before it starts a low-weight transport.
        m_lowWeightArticlePlaced = true;
    }
    return forward_event();
}

boost::statechart::result ReadyState::react(const InfeedTimedoutEvent&)
{
    Machine& machine = context<Machine>();
    StateMachineImplementation& front = machine.front();
    boost::shared_ptr<SecurityLevelHandlerBase> handler = front.getArticleInterface();
    // A timed-out infeed is evaluated only with both a security handler and a tunnel handler.
    // notifyInfeedTimedOut fills weight and diff, and a false result ends the reaction.
    if (!handler || !front.getTunnelHandler())
    {
        return discard_event();
    }
    int weight = 0;
    int diff = 0;
    if (!handler->notifyInfeedTimedOut(weight, diff))
    {
        return discard_event();
    }
    // The filled-in weight is judged like a stable weight, but only the ArticleHandle and
    // ErrorScan verdicts act; any other verdict is dropped.
    const SecurityReportType verdict = front.reportStableWeightToSecurity(weight, diff);
    if (verdict == SecurityReport::ArticleHandle)
    {
        STATE_LOG(TRACE) << "SecurityLevelHandler reported ArticleHandle";
        machine.articlesHandled(diff, 0);
        return discard_event();
    }
    if (verdict == SecurityReport::ErrorScan)
    {
        STATE_LOG(TRACE) << "SecurityLevelHandler reported ErrorScan";
        return transit<ErrorScanState>();
    }
    return discard_event();
}

boost::statechart::result ReadyState::react(const UnstableWeightEvent&)
{
    StateMachineImplementation& front = context<Machine>().front();
    boost::shared_ptr<SecurityLevelHandlerBase> handler = front.getArticleInterface();
    // Security level 0 never raises a touch error, and neither does a tunnel handler that reports
    // it is not idle. Only otherwise does the state go to Error TOUCH.
    if (handler && handler->getSecurityLevel() == 0)
    {
        STATE_LOG(TRACE) << "Unstable weight in SecurityLevel NoWeightCheck. Do not generate Error TOUCH";
        return discard_event();
    }
    boost::shared_ptr<QuobelTunnelHandler> tunnel = front.getTunnelHandler();
    if (tunnel && !tunnel->isIdle())
    {
        STATE_LOG(TRACE) << "Unstable weight in non-idling QB. Do not generate Error TOUCH";
        return discard_event();
    }
    STATE_LOG(TRACE) << "Unstable weight, transition to Error TOUCH state";
    return transit<ErrorTouchState>();
}

boost::statechart::result ReadyState::toErrorScan(const StableWeightEvent& event)
{
    Machine& machine = context<Machine>();
    STATE_LOG(TRACE) << "Guarded transition (Invalid weight) to Error SCAN state";
    STATE_LOG(TRACE) << "Re-post updated weight event";
    // The same event is reposted before the transit, so the error state receives the weight. The
    // nearest article, and how far the diff falls outside its range, are filed as the scan record.
    context<Machine>().repost(*this, event);
    std::string barcode;
    int difference = 0;
    machine.getNearestArticleAndWeightRangeDifference(event.diff, barcode, difference);
    fileScanRecord(barcode, difference);
    return transit<ErrorScanState>();
}

boost::statechart::result ReadyState::toErrorInc(const StableWeightEvent& event, bool repost)
{
    // repost is false on the low-weight paths and true on the others; record 103 with the diff is
    // filed either way.
    if (repost)
    {
        STATE_LOG(TRACE) << "Re-post updated weight event";
        context<Machine>().repost(*this, event);
    }
    fileWeightRecord(103, event.diff);
    return transit<ErrorIncState>();
}

// Follows the same pattern as toErrorInc, but files record 102 and enters Error AWAY.
boost::statechart::result ReadyState::toErrorAway(const StableWeightEvent& event, bool repost)
{
    if (repost)
    {
        STATE_LOG(TRACE) << "Re-post updated weight event";
        context<Machine>().repost(*this, event);
    }
    fileWeightRecord(102, event.diff);
    return transit<ErrorAwayState>();
}

bool ReadyState::multiScanReason()
{
    Machine& machine = context<Machine>();
    // The unhandled list is copied once, and each enabled option checks it separately. reason
    // becomes true when any enabled check matches; the loops continue after a match and log once
    // per matching article.
    const std::list<SecurityLevelHandlerBase::ArticleInfo> articles = machine.getUnhandledArticles();
    bool reason = false;
    if (machine.getAllowMultiScanWithUnknownArticlesEnabled())
    {
        for (const SecurityLevelHandlerBase::ArticleInfo& article : articles)
        {
            if (!machine.hasStoredWeight(article.barcode))
            {
                STATE_LOG(DEBUG) << "At least one unhandled article is missing in the weight database - ignore "
                                    "ERROR_SCAN.";
                reason = true;
            }
        }
    }
    // This option needs no article: pending low-weight mode alone is a reason.
    if (machine.getAllowMultiScanWithLowWeightArticlesEnabled() && machine.getPendingLowWeightMode())
    {
        STATE_LOG(DEBUG) << "Pending low weight mode is activated - ignore ERROR_SCAN.";
        reason = true;
    }
    if (machine.getAllowMultiScanWithWeightSuppressedArticlesEnabled())
    {
        for (const SecurityLevelHandlerBase::ArticleInfo& article : articles)
        {
            if (article.weightSuppress)
            {
                STATE_LOG(DEBUG) << "At least one unhandled article is weight suppressed - ignore ERROR_SCAN.";
                reason = true;
            }
        }
    }
    return reason;
}

void ReadyState::activatePendingLowWeightMode()
{
    Machine& machine = context<Machine>();
    // Does nothing unless low-weight mode is pending. Otherwise low-weight mode starts with the
    // current articles sum as its start weight, and the low-weight articles are handled when the
    // handle timer of 3000 fires rather than at once.
    if (!machine.getPendingLowWeightMode())
    {
        return;
    }
    STATE_LOG(TRACE) << "Activate Pending Low Weight Mode";
    machine.setLowWeightMode(true);
    STATE_LOG(TRACE) << "Clear Pending Low Weight Mode";
    machine.setPendingLowWeightMode(false);
    machine.setLowWeightModeStartWeight(machine.getArticlesSum());
    STATE_LOG(TRACE) << "Weight at enter Low Weight Mode: " << machine.getArticlesSum();
    machine.setLowWeightHandleTimer(3000);
}

boost::statechart::result ReadyState::react(const StableWeightEvent& event)
{
    Machine& machine = context<Machine>();
    StateMachineImplementation& front = machine.front();
    const int w = event.weight;
    const int d = event.diff;
    const bool nonBarcoded = machine.getNonBarcodedActive();
    const int unhandled = machine.getNbrOfUnhandledArticles();
    const int unvalidated = machine.getNbrOfUnvalidatedArticles();
    const int timeout = front.getDelayedStableWeightTimeout();
    // takeAttendantAccepted is called on every stable weight, before the delay branch, so it runs
    // even when the weight is only held back.
    const bool attendantAccepted = machine.takeAttendantAccepted();

    // A weight that arrives with no scanned, unvalidated or non-barcoded article is held until one
    // of these flushes it: a valid article event, a non-barcoded event, a falling weight or the
    // window running out. A weight already marked delayed is never held twice.
    if (!nonBarcoded && !event.delayed && unvalidated == 0 && unhandled == 0 && timeout > 0)
    {
        front.addDelayedStableWeight(event);
        const char* const head = "Add stable weight event to delayed stable weights (weight: ";
        const char* const middle = "), nbrOfUnhandledArticles: 0, nbrOfUnvalidatedArticles: 0, nonBarcodedMode: 0";
        // A negative diff flushes everything at once. A window that is already running is left as
        // it is, so later weights do not extend it; otherwise a new window starts with timeout
        // ticks, for example 3.
        if (d < 0)
        {
            STATE_LOG(DEBUG) << head << w << ", diff: " << d << ", delayed: " << event.delayed << middle
                             << ", and instantly handle all delayed stable weights since stable weight diff is "
                                "negative";
            m_delayedStableWeightTimer = 0;
            front.handleDelayedStableWeights("Stable weight on scale is 0");
        }
        else if (m_delayedStableWeightTimer != 0)
        {
            STATE_LOG(DEBUG) << head << w << ", diff: " << d << ", delayed: " << event.delayed << middle;
        }
        else
        {
            STATE_LOG(DEBUG) << head << w << ", diff: " << d << ", delayed: " << event.delayed << middle
                             << ", also set delayedStableWeight timer to: " << timeout << " seconds";
            m_delayedStableWeightTimer = timeout;
        }
        return discard_event();
    }

    STATE_LOG(TRACE) << "Received stable weight event (weight: " << w << ", diff: " << d
                     << ", delayed: " << event.delayed << "), nbrOfUnhandledArticles: " << unhandled
                     << ", nbrOfUnvalidatedArticles: " << unvalidated << ", nonBarcodedMode: " << nonBarcoded;

    // Any verdict not listed here falls through to the model-specific rules below.
    if (front.getArticleInterface())
    {
        const SecurityReportType verdict = front.reportStableWeightToSecurity(w, d);
        switch (verdict)
        {
        case SecurityReport::ArticleHandle:
            STATE_LOG(TRACE) << "SecurityLevelHandler reported ArticleHandle";
            machine.articlesHandled(d, 0);
            return discard_event();
        case SecurityReport::Discard:
        case SecurityReport::ErrorScanRemoved:
            STATE_LOG(TRACE) << "SecurityLevelHandler reported type=" << verdict << " Discard.";
            return discard_event();
        case SecurityReport::ErrorScan:
            STATE_LOG(TRACE) << "SecurityLevelHandler reported ErrorScan";
            return transit<ErrorScanState>();
        case SecurityReport::ErrorInc:
            STATE_LOG(TRACE) << "SecurityLevelHandler reported ErrorInc";
            return transit<ErrorIncState>();
        case SecurityReport::AbuseTwc:
            // AbuseTwc either posts an AbuseTotalWeightCheckEvent, when the front allows it
            // outside payment, or goes to Error SCAN.
            if (front.getAbuseTwcOutsidePay())
            {
                STATE_LOG(TRACE) << "SecurityLevelHandler reported AbuseTwc and abuseTwcOutsidePay is allowed in "
                                    "config, post AbuseTotalWeightCheckEvent";
                context<Machine>().repost(*this, AbuseTotalWeightCheckEvent());
                return discard_event();
            }
            STATE_LOG(TRACE) << "SecurityLevelHandler reported AbuseTwc and abuseTwcOutsidePay is not allowed in "
                                "config, Transit to ErrorScan";
            return transit<ErrorScanState>();
        default:
            break;
        }
    }
    // isZelkan selects the rules; only the Zelkan path receives the attendant flag taken above.
    return machine.isZelkan() ? zelkanStableWeight(event, attendantAccepted) : quobelStableWeight(event);
}

boost::statechart::result ReadyState::zelkanStableWeight(const StableWeightEvent& event, bool attendantAccepted)
{
    Machine& machine = context<Machine>();
    boost::shared_ptr<SecurityLevelHandlerBase> handler = machine.front().getArticleInterface();
    const int handledCount = handler ? handler->getNbrOfHandledArticles() : 0;
    const int w = event.weight;
    const int d = event.diff;
    const int s = machine.getArticlesSum();

    // Low-weight mode judges the change since its start weight. With start 500, maximum 200 and
    // minimum 150: weight 750 gives 250 > 200 and Error INC, weight 300 gives 200 > 150 and Error
    // AWAY, and weight 600 makes 600 the new articles sum.
    if (machine.getLowWeightMode())
    {
        const int start = machine.getLowWeightModeStartWeight();
        const int maximum = machine.getLowWeightMaxWeight();
        const int minimum = machine.getLowWeightModeMinWeight();
        if (w - start > maximum)
        {
            STATE_LOG(TRACE) << "LowWeight Mode: LowWeight weight (" << w - start << ") exceeds max LowWeight weight ("
                             << maximum << "), to Error INC state";
            return toErrorInc(event, false);
        }
        if (start - w > minimum)
        {
            STATE_LOG(TRACE) << "LowWeight Mode: LowWeight weight (" << start - w
                             << ") exceeds min LowWeight mode weight (" << minimum << "), to Error AWAY state";
            return toErrorAway(event, false);
        }
        STATE_LOG(TRACE) << "LowWeight Mode: Set new ArticleSum " << w;
        machine.setArticlesSum(w);
    }

    const int bagThreshold = machine.getErrorIncBagThresholdWeight();
    if (w <= 0)
    {
        // An empty scale, with the bag flag set and no handled article, is read as the bag being
        // taken off. The flag and the sum are cleared, and the state stays.
        if (bagThreshold != 0 && machine.getErrorIncBagIsUsed() && handledCount <= 0)
        {
            STATE_LOG(TRACE) << "Guarded transition ((weight <= 0 and bag used), staying in Ready state";
            machine.setErrorIncBagIsUsed(false);
            machine.setArticlesSum(0);
            return discard_event();
        }
        // A negative checkArticlesSum means the scale holds less than the articles sum;
        // settledOffSum is tried before Error AWAY is chosen.
        if (machine.checkArticlesSum(w) < 0)
        {
            // Error AWAY would hand a settle straight back.
            if (machine.settledOffSum(w))
            {
                STATE_LOG(TRACE) << "Guarded transition (weight < articlesSum, settled), staying in Ready state";
                return discard_event();
            }
            STATE_LOG(TRACE) << "Guarded transition (weight < articlesSum) to Error AWAY state";
            return toErrorAway(event, true);
        }
        // Any other empty scale resets the bag flag and the articles sum to 0.
        STATE_LOG(TRACE) << "Guarded transition (weight <= 0), staying in Ready state";
        machine.setErrorIncBagIsUsed(false);
        machine.setArticlesSum(0);
        return discard_event();
    }
    if (machine.checkArticlesSum(w) == 0)
    {
        STATE_LOG(TRACE) << "Guarded transition (weight == articlesSum), staying in Ready state";
        return discard_event();
    }

    // e is the weight above the articles sum. A sum of 1200 and a weight of 1650 give e = 450,
    // which articlesHandled must match when the diff is not positive.
    const int e = w - s;
    if (d <= 0)
    {
        // The weight re-posted by the attendant's acceptance counts the accepted
        // article whichever way the scale settled since; a later settle does
        // not hand over an article the POS sent accepted.
        if (attendantAccepted && e >= 0 && machine.isAcceptable(true))
        {
            STATE_LOG(TRACE) << "Accept article forced hasBeenCounted";
        }
        // On this branch a negative e is never offered to articlesHandled, and
        // postWeightAcceptFunction is the last chance before the error checks below.
        if (e >= 0 && machine.articlesHandled(e, e))
        {
            STATE_LOG(TRACE) << "Called articlesHandled: " << e << " : " << e;
            STATE_LOG(TRACE) << "Guarded transition (weight OK, equal to any/all scanned articles), staying in Ready "
                                "state";
            activatePendingLowWeightMode();
            return discard_event();
        }
        if (machine.postWeightAcceptFunction(e))
        {
            return discard_event();
        }
    }
    else
    {
        if (machine.isAcceptable(true))
        {
            STATE_LOG(TRACE) << "Accept article forced hasBeenCounted";
        }
        // A rising weight is first matched by its diff, for example a diff of 450 for one newly
        // placed article, with e passed as the second argument.
        if (machine.articlesHandled(d, e))
        {
            STATE_LOG(TRACE) << "Called articlesHandled: " << d << " : " << e;
            STATE_LOG(TRACE) << "Guarded transition (weight OK, equal to any/all scanned articles), staying in Ready "
                                "state";
            activatePendingLowWeightMode();
            return discard_event();
        }
        // The sum is read again because the calls above may have changed it; the remaining excess
        // w - sNew is then tried as a second match.
        const int sNew = machine.getArticlesSum();
        if (machine.articlesHandled(w - sNew, w - sNew))
        {
            STATE_LOG(TRACE) << "Guarded transition (weight OK, equal to any/all scanned articles), staying in Ready "
                                "state (Auto resume from Error Away)";
            activatePendingLowWeightMode();
            return discard_event();
        }
        if (machine.postWeightAcceptFunction(e))
        {
            return discard_event();
        }
    }

    // Control reaches here only when nothing matched. A weight below the sum means Error AWAY;
    // otherwise, unhandled articles mean Error SCAN unless the multi-scan options apply.
    if (machine.checkArticlesSum(w) < 0)
    {
        STATE_LOG(TRACE) << "Guarded transition (weight < articlesSum) to Error AWAY state";
        return toErrorAway(event, true);
    }
    const int unhandled = machine.getNbrOfUnhandledArticles();
    if (unhandled > 0)
    {
        // Suppression needs at least two unhandled articles, one enabled option and a reason from
        // multiScanReason. Every unhandled article is then force-accepted and handled with d and
        // e, while a single unhandled article always ends in Error SCAN.
        if (unhandled > 1 &&
            (machine.getAllowMultiScanWithUnknownArticlesEnabled() ||
             machine.getAllowMultiScanWithLowWeightArticlesEnabled() ||
             machine.getAllowMultiScanWithWeightSuppressedArticlesEnabled()) &&
            multiScanReason())
        {
            STATE_LOG(INFO) << "Suppressing ERROR_SCAN, since we are configured to allow registration of multiple "
                               "articles without weight verification";
            machine.forceAcceptFlagToAllUnhandledArticles();
            if (machine.isAcceptable(true))
            {
                STATE_LOG(TRACE) << "Accept article forced hasBeenCounted";
            }
            machine.articlesHandled(d, e);
            return discard_event();
        }
        return toErrorScan(event);
    }
    if (machine.getNonBarcodedActive())
    {
        STATE_LOG(TRACE) << "Guarded transition (NonBarcoded active), staying in Ready state";
        return discard_event();
    }
    // The first light weight under the bag threshold, with no article handled and no bag yet, is
    // taken as the bag. With a threshold of 100, a weight of 40 sets the flag and makes 40 the
    // articles sum; once the flag is set, this branch no longer applies.
    if (bagThreshold != 0 && !machine.getErrorIncBagIsUsed() && handledCount <= 0 && w < bagThreshold)
    {
        STATE_LOG(TRACE) << "Guarded transition (weight < ErrorIncBagThresholdWeight), staying in Ready state";
        machine.setErrorIncBagIsUsed(true);
        machine.setArticlesSum(w);
        return discard_event();
    }
    STATE_LOG(TRACE) << "Guarded transition (No scanned article) to Error INC state";
    return toErrorInc(event, true);
}

boost::statechart::result ReadyState::quobelStableWeight(const StableWeightEvent& event)
{
    Machine& machine = context<Machine>();
    const int w = event.weight;
    // Quobel low-weight mode compares the whole weight with the maximum, not the change since the
    // start weight.
    if (machine.getLowWeightMode())
    {
        const int maximum = machine.getLowWeightMaxWeight();
        if (w > maximum)
        {
            STATE_LOG(TRACE) << "LowWeight Mode: LowWeight weight (" << w << ") exceeds max LowWeight weight ("
                             << maximum << "), to Error INC state";
            return toErrorInc(event, false);
        }
        // A transport starts only after a rising changing weight has set m_lowWeightArticlePlaced;
        // otherwise the state stays and a zero accepted count is reset.
        if (w >= 0 && m_lowWeightArticlePlaced)
        {
            machine.setLowWeightArticleInAction(true);
            STATE_LOG(TRACE) << "Guarded transition (Accept article) to Moving state";
            return transit<MovingState>();
        }
        STATE_LOG(TRACE) << "Guarded transition (NOT all conditions for going to Moving fulfilled), staying in Ready "
                            "state";
        if (machine.getNbrOfAcceptedArticles() == 0)
        {
            STATE_LOG(TRACE) << "Reset nbrOfAcceptedArticles";
            machine.resetNbrOfAcceptedArticles();
        }
        return discard_event();
    }
    if (w > 0)
    {
        // A weight the articles explain starts the transport at once, and the moving state then
        // carries the articles through the light curtain.
        if (machine.checkArticles(w))
        {
            STATE_LOG(TRACE) << "Guarded transition (weight OK) to Moving state";
            return transit<MovingState>();
        }
        if (machine.getNonBarcodedActive())
        {
            STATE_LOG(TRACE) << "Guarded transition (NonBarcoded active), staying in Ready state";
            return discard_event();
        }
        const int unhandled = machine.getNbrOfUnhandledArticles();
        // A weight with no scanned article is an Error INC, and the event is reposted for the
        // error state.
        if (unhandled < 1)
        {
            STATE_LOG(TRACE) << "Guarded transition (No scanned article) to Error INC state";
            return toErrorInc(event, true);
        }
        // When isAcceptable(true) is false, only the multi-scan suppression, with two or more
        // unhandled articles, avoids Error SCAN; in that case the transport starts anyway.
        if (!machine.isAcceptable(true))
        {
            if (unhandled > 1 &&
                (machine.getAllowMultiScanWithUnknownArticlesEnabled() ||
                 machine.getAllowMultiScanWithLowWeightArticlesEnabled() ||
                 machine.getAllowMultiScanWithWeightSuppressedArticlesEnabled()) &&
                multiScanReason())
            {
                STATE_LOG(INFO) << "Suppressing ERROR_SCAN, since we are configured to allow registration of "
                                   "multiple articles without weight verification";
                machine.forceAcceptFlagToAllUnhandledArticles();
                if (machine.isAcceptable(true))
                {
                    STATE_LOG(TRACE) << "Accept article forced hasBeenCounted";
                }
                STATE_LOG(TRACE) << "Guarded transition (Accept article) to Moving state";
                return transit<MovingState>();
            }
            return toErrorScan(event);
        }
        STATE_LOG(TRACE) << "Guarded transition (Accept article) to Moving state";
        return transit<MovingState>();
    }
    STATE_LOG(TRACE) << "Guarded transition (weight <= 0), staying in Ready state";
    // On an empty scale the accepted count is reset only outside pending low-weight mode, and only
    // when it is already 0.
    if (!machine.getPendingLowWeightMode() && machine.getNbrOfAcceptedArticles() == 0)
    {
        STATE_LOG(TRACE) << "Reset nbrOfAcceptedArticles";
        machine.resetNbrOfAcceptedArticles();
    }
    return discard_event();
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
