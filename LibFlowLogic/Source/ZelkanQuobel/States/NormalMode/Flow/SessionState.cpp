/*
 * Implements the open-session state. On entry it clears the pay-time low-weight countdown, purges
 * old articles and reports OPEN. Its reactions register scanned articles and manage low-weight
 * mode, which tracks a maximum weight gain allowed above the article sum at mode start. They also
 * switch on non-barcoded mode and allow the pay request only when no unhandled articles remain.
 * Low-weight mode starts at once, or stays pending while earlier articles are unhandled. A normal
 * article or a pay request settles all low-weight articles first. ReadyState is nested inside, so
 * these reactions run only for events it does not handle or that it forwards.
 */
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/SessionState.h"

#include <cstdint>
#include <limits>
#include <vector>

#include "LibFlowLogic/Source/ZelkanQuobel/QuobelTunnelHandler.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/PayState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/Session/ReadyState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/StateLog.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/StateRecords.h"
#include "LibLogger/Source/LogText.h"

namespace zarn {
namespace sco {
namespace flowLogic {

typedef StateMachineImplementation::Machine Machine;

SessionState::SessionState(my_context ctx) : my_base(ctx)
{
    Machine& machine = context<Machine>();
    STATE_LOG(TRACE) << "Enter Session state";
    // This drops any countdown left over from an earlier pay phase, so FlowState's timer does not
    // carry it into the new session.
    machine.setLowWeightTimeoutInPay(0);
    STATE_LOG(TRACE) << "Checking for old articles";
    machine.purgeArticles();
    machine.reportSessionState(SessionStateType::OPEN);
}

SessionState::~SessionState()
{
    STATE_LOG(TRACE) << "Exit Session state";
}

// The sum is computed in 64 bits, and even the extreme int and unsigned inputs fit without
// overflow before it is clamped to the int range. For example, current 1000, allowance 50 and
// count 3 give 1150, while allowance 2000000000 with count 2 saturates to INT_MAX.
int SessionState::raisedLowWeightMaximum(int current, int allowance, unsigned count)
{
    const int64_t raised = static_cast<int64_t>(allowance) * static_cast<int64_t>(count) + current;
    if (raised > std::numeric_limits<int>::max())
    {
        return std::numeric_limits<int>::max();
    }
    if (raised < std::numeric_limits<int>::min())
    {
        return std::numeric_limits<int>::min();
    }
    return static_cast<int>(raised);
}

// This clears the mode flag, the maximum and the belt timer, but leaves the pending flag and the
// start weight untouched.
void SessionState::endLowWeightMode()
{
    Machine& machine = context<Machine>();
    machine.setLowWeightMode(false);
    STATE_LOG(TRACE) << "Disable LowWeight Mode";
    machine.setLowWeightMaxWeight(0);
    machine.cancelLowWeightBeltTimer();
}

boost::statechart::result SessionState::react(const ValidArticleEvent& event)
{
    Machine& machine = context<Machine>();
    StateMachineImplementation& front = machine.front();
    STATE_LOG(TRACE) << "Transition (ValidArticleEvent) back to Session state";
    // An article counts as low weight if the event says so or if the machine classifies the
    // barcode and weight that way.
    bool lowWeight = event.lowWeight || machine.isLowWeightArticle(event.barcode, event.weight);

    ValidArticleType article;
    article.barcode = event.barcode;
    article.weightSuppression = event.weightSuppression;
    article.weightPriced = event.weightPriced;
    article.weight = event.weight;
    article.articleName = event.articleName;
    article.weightTolerance = event.weightTolerance;
    article.age = event.age;
    article.bypass = event.bypass;
    article.count = event.count;
    article.accept = event.accept;
    article.ageLevel = event.ageLevel;
    article.internalFlag = false;
    article.weightRanges = event.weightRanges;

    boost::shared_ptr<SecurityLevelHandlerBase> handler = front.getArticleInterface();
    // With no article interface the level defaults to 6, which skips the early branch just as a
    // bypass article does.
    const int level = handler ? handler->getSecurityLevel() : 6;
    boost::shared_ptr<QuobelTunnelHandler> tunnel = front.getTunnelHandler();

    // Levels 0 and 5 add the article and settle it immediately, then answer here. Every other
    // level except 6 clears lowWeight, so the article takes the normal path below.
    if (level != 6 && !event.bypass)
    {
        if (level == 0 || level == 5)
        {
            article.lowWeight = lowWeight;
            if (machine.addArticle(article))
            {
                STATE_LOG(DEBUG) << "Added and handle immediately article with barcode: " << peerLogText(event.barcode)
                                 << ", weightFlag: " << event.weightPriced << ", weight: " << event.weight
                                 << ", count: " << event.count
                                 << " since security level is late validation or no weight check";
                machine.articleHandledSimple(event.barcode, event.count, event.age, event.ageLevel, -1);
                if (machine.getNonBarcodedActive())
                {
                    STATE_LOG(INFO) << "Deactivate Non Barcoded";
                    machine.setNonBarcodedActive(false);
                }
                if (tunnel)
                {
                    tunnel->notifyArticleScanned();
                }
            }
            else
            {
                STATE_LOG(WARNING) << "Failed to add article with barcode: " << peerLogText(event.barcode)
                                   << ", weightFlag: " << event.weightPriced << ", weight: " << event.weight
                                   << ", count: " << event.count;
            }
            // The event is answered true whether or not the add succeeded.
            event.result->setValue(true);
            return discard_event();
        }
        lowWeight = false;
    }
    article.lowWeight = lowWeight;

    machine.setWeightAcceptFunctionActive(false);

    if (lowWeight)
    {
        // Mode turns on immediately only when nothing is unhandled, taking the current article sum
        // as its start weight. Otherwise it is only flagged as pending.
        if (!machine.getLowWeightMode())
        {
            if (machine.getNbrOfUnhandledArticles() <= 0)
            {
                STATE_LOG(TRACE) << "Activate Low Weight Mode";
                machine.setLowWeightMode(true);
                machine.setLowWeightModeStartWeight(machine.getArticlesSum());
                STATE_LOG(TRACE) << "Weight at enter Low Weight Mode: " << machine.getArticlesSum();
            }
            else
            {
                STATE_LOG(TRACE) << "Activate Pending Low Weight Mode";
                machine.setPendingLowWeightMode(true);
            }
        }
        // Own-bag articles, marked by weightSuppression, use a separate allowance from ordinary
        // ones.
        int allowance = 0;
        if (event.weightSuppression)
        {
            STATE_LOG(TRACE) << "LowWeight Mode with own bag, count " << event.count;
            allowance = machine.getLowWeightOwnBagWeightConfig();
        }
        else
        {
            STATE_LOG(TRACE) << "LowWeight Mode ordinary article, count " << event.count;
            allowance = machine.getLowWeightMaxWeightConfig();
        }
        // Every low-weight scan adds allowance times count to the running maximum. For example, a
        // maximum of 0 with allowance 30 and count 2 becomes 60, and a later single scan makes it
        // 90.
        const int maximum = raisedLowWeightMaximum(machine.getLowWeightMaxWeight(), allowance, event.count);
        machine.setLowWeightMaxWeight(maximum);
        STATE_LOG(TRACE) << "LowWeightMaxWeight updated to " << maximum;
        // The handle timer is restarted on every low-weight scan.
        machine.setLowWeightHandleTimer(3000);
        // Only non-Zelkan machines arm the belt timer, and only when the configured wait is
        // positive. They also add the count to the accepted articles.
        if (!machine.isZelkan())
        {
            const int beltWait = machine.getLowWeightInfeedBeltWaitMs();
            if (beltWait <= 0)
            {
                STATE_LOG(WARNING) << "Won't activate LowWeightBeltTimer, value is: " << beltWait;
            }
            else
            {
                STATE_LOG(DEBUG) << "Will activate LowWeightBeltTimer, time set for: " << beltWait << " ms";
                machine.setLowWeightBeltTimer(beltWait);
            }
            machine.updateNbrOfAcceptedArticles(static_cast<int>(event.count));
        }
    }
    else
    {
        // A normal article settles all pending low-weight articles and ends the mode. It also
        // cancels a pending activation.
        if (machine.getLowWeightMode())
        {
            machine.articleHandleAllLowWeight();
            endLowWeightMode();
        }
        if (machine.getPendingLowWeightMode())
        {
            machine.setPendingLowWeightMode(false);
            STATE_LOG(TRACE) << "Clear Pending Low Weight Mode";
        }
    }

    bool bagCandidate = false;
    const int bagThreshold = machine.getErrorIncBagThresholdWeight();
    // An article is only considered a bag while the handler reports no handled articles. It is a
    // candidate if it has stored weights and every one of them is below the threshold. With
    // threshold 50, stored weights 20 and 35 qualify, but 20 and 60 do not. An empty list or a
    // missing handler never qualifies.
    if (handler && handler->getNbrOfHandledArticles() <= 0)
    {
        std::vector<WeightDeviationType> weights;
        machine.getStoredWeight(event.barcode, weights);
        bagCandidate = !weights.empty();
        for (const WeightDeviationType& stored : weights)
        {
            if (stored.weight >= bagThreshold)
            {
                bagCandidate = false;
            }
        }
    }

    // The checks run in order: bypass, then bag (which needs a nonzero threshold and the bag
    // feature on), then a normal add. Bypass and bag articles are settled without being added and
    // do not notify the tunnel.
    if (event.bypass)
    {
        STATE_LOG(INFO) << "By pass article " << peerLogText(event.barcode) << " handle immediately";
        machine.articleHandledSimple(event.barcode, event.count, event.age, event.ageLevel, -1);
    }
    else if (bagThreshold != 0 && machine.getErrorIncBagIsUsed() && bagCandidate)
    {
        STATE_LOG(INFO) << "Article assumed to be a bag " << peerLogText(event.barcode) << " handle immediately";
        machine.articleHandledSimple(event.barcode, event.count, event.age, event.ageLevel, -1);
    }
    else if (!machine.addArticle(article))
    {
        STATE_LOG(WARNING) << "Failed to add article with barcode: " << peerLogText(event.barcode)
                           << ", weightFlag: " << event.weightPriced << ", weight: " << event.weight
                           << ", count: " << event.count;
        // A failed add answers true and skips the non-barcoded handling below.
        event.result->setValue(true);
        return discard_event();
    }
    else
    {
        STATE_LOG(TRACE) << "Added article with barcode: " << peerLogText(event.barcode)
                         << ", weightFlag: " << event.weightPriced << ", weight: " << event.weight
                         << ", count: " << event.count;
        if (tunnel)
        {
            tunnel->notifyArticleScanned();
        }
    }

    // If non-barcoded mode was on, it is turned off and the last stable weight is reposted. The
    // weight already on the scale is then judged again with the new article counted.
    if (machine.getNonBarcodedActive())
    {
        STATE_LOG(INFO) << "Deactivate Non Barcoded";
        machine.setNonBarcodedActive(false);
        STATE_LOG(TRACE)
            << "Resend last StableWeightEvent for handling of already placed weight priced article in the ReadyState";
        context<Machine>().repost(*this, machine.lastStableWeight());
    }
    event.result->setValue(true);
    return discard_event();
}

boost::statechart::result SessionState::react(const CancelValidArticleEvent& event)
{
    // No result is set on this event. Only the article with this barcode is purged.
    context<Machine>().purgeSelectedArticle(event.barcode);
    return discard_event();
}

boost::statechart::result SessionState::react(const NonBarcodedEvent& event)
{
    Machine& machine = context<Machine>();
    // Zelkan machines need configuration permission before entering non-barcoded mode, and a
    // refusal files record 204 and answers false. Other machines are always allowed.
    if (machine.isZelkan())
    {
        if (!machine.getZKAllowNonBarcodedMode())
        {
            fileTextRecord(204, "Nak due to non barcoded functionality not activated in configuration file");
            STATE_LOG(TRACE)
                << "Received request to enable nonbarcoded mode as a Zelkan, but it has been configured as disabled";
            event.result->markRecorded();
            event.result->setValue(false);
            return discard_event();
        }
        STATE_LOG(TRACE) << "Received request to enable nonbarcoded mode as a Zelkan, allowing it";
    }
    STATE_LOG(TRACE) << "Guarded transition (NonBarcodedEvent), set result and stay in Session state";
    machine.setNonBarcodedActive(true);
    // Entering non-barcoded mode ends any active low-weight mode.
    if (machine.getLowWeightMode())
    {
        endLowWeightMode();
    }
    event.result->setValue(true);
    return discard_event();
}

boost::statechart::result SessionState::react(const PaySessionEvent& event)
{
    Machine& machine = context<Machine>();
    int unhandled = machine.getNbrOfUnhandledArticles();
    // When nothing is unhandled, the session moves to PayState. A Zelkan machine in low-weight
    // mode keeps the mode alive with the configured pay countdown, which FlowState's TimerEvent
    // reaction then runs down. A non-Zelkan machine ends the mode.
    if (unhandled <= 0)
    {
        STATE_LOG(TRACE) << "Guarded transition (!getNbrOfUnhandledArticles) to Pay state";
        if (!machine.getLowWeightMode())
        {
            STATE_LOG(TRACE) << "Clear Low Weight Mode time out in Pay";
            machine.setLowWeightTimeoutInPay(0);
        }
        else if (machine.isZelkan())
        {
            STATE_LOG(TRACE) << "Set Low Weight Mode time out in Pay to " << machine.getLowWeightTimeoutInPayConfig();
            machine.setLowWeightTimeoutInPay(machine.getLowWeightTimeoutInPayConfig());
        }
        else
        {
            STATE_LOG(TRACE) << "Disable LowWeight Mode";
            machine.setLowWeightMode(false);
            machine.setLowWeightMaxWeight(0);
            machine.setLowWeightTimeoutInPay(0);
        }
        event.result->setValue(true);
        return transit<PayState>();
    }
    // When articles are still unhandled in low-weight mode, all low-weight articles are settled
    // and the count is taken again. Pay then proceeds only if that count reaches zero.
    if (machine.getLowWeightMode())
    {
        machine.articleHandleAllLowWeight();
        unhandled = machine.getNbrOfUnhandledArticles();
        if (unhandled <= 0)
        {
            STATE_LOG(TRACE) << "Guarded transition (!getNbrOfUnhandledArticles) to Pay state";
            const int timeout = machine.getLowWeightTimeoutInPayConfig();
            // The countdown is kept only when it is configured nonzero on a Zelkan machine.
            // Otherwise the mode is switched off before paying.
            if (timeout != 0 && machine.isZelkan())
            {
                STATE_LOG(TRACE) << "Set Low Weight Mode time out in Pay to " << timeout;
                machine.setLowWeightTimeoutInPay(timeout);
            }
            else
            {
                machine.setLowWeightMode(false);
                STATE_LOG(TRACE) << "Disable LowWeight Mode";
                machine.setLowWeightMaxWeight(0);
            }
            event.result->setValue(true);
            return transit<PayState>();
        }
    }
    // This is the refusal path for every case that still has unhandled articles. It files record
    // 205 and answers false.
    fileTextRecord(205, "Nak due to pending articles left to handle");
    STATE_LOG(ERROR) << "Guarded transition (getNbrOfUnhandledArticles), set result and stay in Session state";
    event.result->markRecorded();
    event.result->setValue(false);
    return discard_event();
}

boost::statechart::result SessionState::react(const RemoveArticle& event)
{
    Machine& machine = context<Machine>();
    STATE_LOG(TRACE) << "Remove article event received in SessionState. Barcode: " << peerLogText(event.barcode);
    boost::shared_ptr<SecurityLevelHandlerBase> handler = machine.front().getArticleInterface();
    if (handler)
    {
        // The handler removal happens only when an article interface exists, but the age logic is
        // always told.
        handler->removeArticleEvent(event.barcode);
    }
    machine.ageLogicRemove(event.barcode);
    return discard_event();
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
