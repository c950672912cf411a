/*
 * Error SCAN state of a session. On entry it stops the entry belt, reports error SCAN and, when
 * remote weight acceptance is on and exactly one article is unhandled, asks the attendant to
 * verify that article's weight. It returns to ReadyState on resume, on an attendant acceptance of
 * the last scanned barcode, or on a stable weight that the security level's rule accepts; other
 * requests are refused. The static correctWeightAtEnterState holds the scale base fixed by the
 * first weight of a stay and is shared by every instance.
 */
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/Session/ErrorScanState.h"

#include <string>
#include <vector>

#include "LibFlowLogic/Source/ZelkanQuobel/Machine.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/Session/ReadyState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/StateLog.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/StateRecords.h"
#include "LibLogger/Source/LogText.h"

namespace zarn {
namespace sco {
namespace flowLogic {

typedef StateMachineImplementation::Machine Machine;

// Static, so the value survives between stays. Each level-6 stay overwrites it at its first stable
// weight before reading it.
int ErrorScanState::correctWeightAtEnterState = 0;

// m_firstStableWeight starts true so that the first stable weight of this stay fixes the base.
ErrorScanState::ErrorScanState(my_context ctx) : my_base(ctx), m_firstStableWeight(true)
{
    Machine& machine = context<Machine>();
    STATE_LOG(INFO) << "Enter ErrorScan state";
    STATE_LOG(TRACE) << "Stop entry belt";
    machine.stopEntry();
    STATE_LOG(TRACE) << "Send Error(SCAN) message";
    machine.setErrorType(ErrorType::SCAN);
    machine.sendError(ErrorType::SCAN);
    machine.reportSessionState(SessionStateType::ERROR);
    if (machine.getRemoteAcceptWeigth() && machine.getNbrOfUnhandledArticles() == 1)
    {
        // Example on Zelkan: scale 1250 and sum 1000 send 250 as the article's measured weight;
        // non-Zelkan sends the full 1250. With no stored weight for the barcode, 0 is sent as the
        // stored value.
        int weight = machine.lastStableWeight().weight;
        if (machine.isZelkan())
        {
            weight -= machine.getArticlesSum();
        }
        const std::string barcode = machine.getLastAddedArticle();
        std::vector<WeightDeviationType> weights;
        machine.getStoredWeight(barcode, weights);
        const int stored = weights.empty() ? 0 : weights.front().weight;
        machine.attendantWeigthVerification(barcode, weight, stored);
    }
}

ErrorScanState::~ErrorScanState()
{
    STATE_LOG(TRACE) << "Exit ErrorScan state";
}

boost::statechart::result ErrorScanState::react(const ResumeEvent&)
{
    Machine& machine = context<Machine>();
    STATE_LOG(TRACE) << "Resume, transition to Ready state";
    // The sum is taken from the current weight, so whatever lies on the scale at resume becomes
    // the baseline. The handler is told before the transit.
    machine.setArticlesSum(machine.lastStableWeight().weight);
    boost::shared_ptr<SecurityLevelHandlerBase> handler = machine.front().getArticleInterface();
    if (handler)
    {
        handler->resumeEvent();
    }
    return transit<ReadyState>();
}

boost::statechart::result ErrorScanState::react(const ValidArticleEvent& event)
{
    STATE_LOG(WARNING) << "Flow transition (ValidArticleEvent) set result and stay in Flow state";
    // Refused during error SCAN: the caller gets false and the event is consumed.
    event.result->setValue(false);
    return discard_event();
}

boost::statechart::result ErrorScanState::react(const PaySessionEvent& event)
{
    STATE_LOG(ERROR) << "PaySessionEvent invalid in ErrorScanState, set result and stay";
    event.result->setValue(false);
    return discard_event();
}

// Unhandled articles besides one of the last scanned barcode that still need
// a weight of their own.
int ErrorScanState::othersWaitingForWeight(const std::string& last)
{
    // Counts unhandled articles not yet accepted, skipping only the first one whose barcode equals
    // last. Example: unhandled A(last), A(last), B(accepted) gives 1, the second A.
    int waiting = 0;
    bool lastSeen = false;
    for (const SecurityLevelHandlerBase::ArticleInfo& article : context<Machine>().getUnhandledArticles())
    {
        if (article.accept)
        {
            continue;
        }
        if (!lastSeen && article.barcode == last)
        {
            lastSeen = true;
            continue;
        }
        ++waiting;
    }
    return waiting;
}

boost::statechart::result ErrorScanState::react(const AttendantWeightAcceptedEvent& event)
{
    // Three cases. The last barcode with others waiting is refused with no record. The last
    // barcode alone is force-accepted and leads to Ready. Any other barcode is refused with record
    // 203 and the result marked recorded.
    Machine& machine = context<Machine>();
    const std::string last = machine.getLastAddedArticle();
    const int waiting = othersWaitingForWeight(last);
    if (event.barcode == last && waiting > 0)
    {
        // Those articles would raise error SCAN again at once; one the POS sent
        // accepted waits for no weight.
        STATE_LOG(ERROR) << "Guarded transition, AttendantWeightAcceptedEvent, Confirmed barcode, " << event.barcode
                         << ", cannot end ErrorScan with " << waiting << " other unhandled articles needing a weight";
        event.result->setValue(false);
        return discard_event();
    }
    if (event.barcode == last)
    {
        STATE_LOG(TRACE) << "Flow transition (AttendantWeightAcceptedEvent), Force Accept of latest article and "
                            "transition to Ready state";
        machine.forceAcceptFlagToArticle(machine.getLastAddedArticle());
        machine.setAttendantAccepted();
        machine.reloadArticlesTimeout();
        STATE_LOG(TRACE) << "Re-post updated weight event";
        // Reposts the last stable weight so Ready rechecks the scale with the article now
        // accepted.
        context<Machine>().repost(*this, machine.lastStableWeight());
        STATE_LOG(TRACE) << "Send AutoResume message";
        machine.sendAutoResume();
        event.result->setValue(true);
        return transit<ReadyState>();
    }
    fileTextRecord(203, "Nak due to that accepted barcode: " + event.barcode +
                            ", doesn't match last scanned article: " + last);
    STATE_LOG(ERROR) << "Guarded transition, AttendantWeightAcceptedEvent, Confirmed barcode, "
                     << peerLogText(event.barcode) << ", doesn't match last scanned article, " << last;
    event.result->markRecorded();
    event.result->setValue(false);
    return discard_event();
}

boost::statechart::result ErrorScanState::react(const StableWeightEvent& event)
{
    Machine& machine = context<Machine>();
    StateMachineImplementation& front = machine.front();
    boost::shared_ptr<SecurityLevelHandlerBase> handler = front.getArticleInterface();
    // Level 6, which is also used when there is no handler, judges the weight here; any other
    // level lets the front's security report decide.
    const int level = handler ? handler->getSecurityLevel() : 6;
    const int w = event.weight;
    const int d = event.diff;
    if (level == 6)
    {
        if (m_firstStableWeight)
        {
            // The exact signed sum, as Ready subtracts it: a sum within the
            // handler's margin counted as 0 here lets a weight through that
            // Ready sends straight back.
            correctWeightAtEnterState = machine.isZelkan() ? machine.getArticlesSum() : 0;
            STATE_LOG(TRACE) << " Valid scale weight before ErrorScanState is " << correctWeightAtEnterState;
            m_firstStableWeight = false;
        }
        bool leave = false;
        // Three ways to leave, tried in order: an empty scale; the weight above the base matching
        // scanned articles; on Zelkan, the whole weight matching the sum. Example with base 1000
        // and reading 1250: checkArticles(250) decides, and if it fails, checkArticlesSum(1250)
        // returning 0 still leaves.
        if (w <= 0)
        {
            STATE_LOG(TRACE) << "Weight is 0 or less";
            leave = true;
        }
        else if (machine.checkArticles(w - correctWeightAtEnterState))
        {
            STATE_LOG(TRACE) << "Weight " << w - correctWeightAtEnterState << " matched scanned article(s)";
            leave = true;
        }
        else if (machine.isZelkan() && machine.checkArticlesSum(w) == 0)
        {
            STATE_LOG(TRACE) << "Weight " << w << " matched weight sum of scanned article(s)";
            leave = true;
        }
        if (!leave)
        {
            STATE_LOG(TRACE) << "Guarded transition (weight != OK), staying in ErrorScan state";
            return discard_event();
        }
        STATE_LOG(TRACE) << "Guarded transition (weight <= 0 or OK or sum) to Ready state";
        STATE_LOG(TRACE) << "Re-post updated weight event";
        // The same event is reposted so Ready judges this weight itself.
        context<Machine>().repost(*this, event);
        STATE_LOG(TRACE) << "Send AutoResume message";
        machine.sendAutoResume();
        return transit<ReadyState>();
    }
    // At every level other than 6, the report is made even when the weight is 0 or less, before
    // the verdict is read.
    const SecurityReportType verdict = front.reportStableWeightToSecurity(w, d);
    // At level 5 the verdict decides even on an empty scale. At other levels an empty or negative
    // weight returns to Ready whatever the verdict.
    if (level == 5 || w > 0)
    {
        if (verdict == SecurityReport::ArticleHandle || verdict == SecurityReport::ErrorScanRemoved)
        {
            STATE_LOG(DEBUG) << "Transit to ReadyState since all articles got validated by stable weight event "
                                "(weight: "
                             << w << ", diff: " << d << ")";
            machine.sendAutoResume();
            machine.reloadArticlesTimeout();
            return transit<ReadyState>();
        }
        STATE_LOG(DEBUG) << "Stay in ErrorScan state since there are still unvalidated articles left after stable "
                            "weight event (weight: "
                         << w << ", diff: " << d << ")";
        return discard_event();
    }
    STATE_LOG(TRACE) << "Transit to ReadyState since stable weight is 0";
    machine.sendAutoResume();
    return transit<ReadyState>();
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
