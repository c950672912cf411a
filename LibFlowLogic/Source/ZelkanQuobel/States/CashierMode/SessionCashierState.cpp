/*
 * Runs the open cashier session. Each scanned article is reported as handled at once and is paired
 * with the stable weight change it caused, so that weight can be learned. The half of a pair that
 * came first is held in one of two places: m_newWeight with m_newWeightDifference for a weight, or
 * m_validArticle with m_storedArticle for a scan. Each flag is set only while the other is clear,
 * so they are never set together. The second half completes the pair: it runs the entry belt,
 * clears both flags and learns the weight if allowed.
 */
#include "LibFlowLogic/Source/ZelkanQuobel/States/CashierMode/SessionCashierState.h"

#include <cstdlib>

#include "LibFlowLogic/Source/ZelkanQuobel/States/CashierMode/PayCashierState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/StateLog.h"
#include "LibLogger/Source/LogText.h"

namespace zarn {
namespace sco {
namespace flowLogic {

SessionCashierState::SessionCashierState(my_context ctx)
    : my_base(ctx), m_newWeight(false), m_validArticle(false), m_newWeightDifference(0)
{
    StateMachineImplementation::Machine& machine = context<StateMachineImplementation::Machine>();
    STATE_LOG(TRACE) << "Enter Session Cashier state";
    STATE_LOG(TRACE) << "Checking for old articles";
    // Articles left over from before are purged before OPEN is reported.
    machine.purgeArticles();
    machine.reportSessionState(SessionStateType::OPEN);
}

SessionCashierState::~SessionCashierState()
{
    STATE_LOG(TRACE) << "Exit Session Cashier state";
    // The belt must not keep running into pay or normal mode.
    context<StateMachineImplementation::Machine>().stopEntry();
}

bool SessionCashierState::learningAllowed(bool accept)
{
    // With the heuristic database off, every article may learn; with it on, only accepted ones
    // may, so heuristic on with accept false gives false.
    return !context<StateMachineImplementation::Machine>().getUseHeuristicDatabase() || accept;
}

void SessionCashierState::learn(const std::string& barcode, int difference, unsigned count, int posWeight,
                                const std::vector<WeightRangeMinMax>& weightRanges)
{
    STATE_LOG(INFO) << "Accept article: " << peerLogText(barcode) << ", " << difference;
    // posWeight above 0 is passed as a flag next to the value itself.
    context<StateMachineImplementation::Machine>().updateWeigthInDataBase(barcode, difference, count, posWeight > 0,
                                                                         posWeight, weightRanges);
}

boost::statechart::result SessionCashierState::react(const StableWeightEvent& event)
{
    StateMachineImplementation::Machine& machine = context<StateMachineImplementation::Machine>();
    // An empty scale drops the pending weight, but a stored scan is kept and still waits for its
    // own weight.
    if (event.weight <= 0)
    {
        STATE_LOG(TRACE) << "No articles on belt, stop entry belt";
        machine.stopEntry();
        STATE_LOG(INFO) << "Clear newWeight";
        m_newWeight = false;
        return discard_event();
    }
    const int threshold = machine.getArticleRegistrationThreshold();
    if (event.diff < -threshold)
    {
        // Something was taken off. Only the weight put down unscanned is gone
        // with it, and no article may learn it; an older item taken off leaves
        // that weight to its article. A waiting article keeps waiting for its own.
        if (m_newWeight && std::llabs(static_cast<long long>(event.diff) + m_newWeightDifference) <= threshold)
        {
            STATE_LOG(INFO) << "Weight difference " << event.diff << " is a removal, clear newWeight";
            m_newWeight = false;
        }
        else
        {
            STATE_LOG(INFO) << "Weight difference " << event.diff << " is a removal of another item, pairing kept";
        }
        return discard_event();
    }
    // With threshold 5, any diff from -5 to 5 lands here and changes no state.
    if (event.diff <= threshold)
    {
        // A settle of a few grams is no article: it neither makes, replaces nor
        // ends a pairing, or every later article would learn its neighbour's weight.
        if (m_validArticle)
        {
            STATE_LOG(INFO) << "Accept ignored since scale weight diff less than registration threshold: "
                            << peerLogText(m_storedArticle.barcode) << ", article keeps waiting";
        }
        else
        {
            STATE_LOG(INFO) << "Weight difference " << event.diff
                            << " not above the registration threshold, newWeight kept";
        }
        return discard_event();
    }
    // The weight came first, so it waits for a scan; a second weight before any scan overwrites
    // the stored difference.
    if (!m_validArticle)
    {
        STATE_LOG(INFO) << "Setting newWeight";
        m_newWeightDifference = event.diff;
        m_newWeight = true;
        return discard_event();
    }
    // The scan came first, so this weight completes the pair, and this event's diff is what is
    // learned for the stored article.
    STATE_LOG(TRACE) << "Article on belt and valid article already received, run entry belt";
    machine.runEntry();
    STATE_LOG(INFO) << "Clear newWeight validArticle";
    m_newWeight = false;
    m_validArticle = false;
    if (learningAllowed(m_storedArticle.accept))
    {
        learn(m_storedArticle.barcode, event.diff, m_storedArticle.count, m_storedArticle.posWeight,
              m_storedArticle.weightRanges);
    }
    // Reset so the next pairing cannot reuse this barcode or its weight ranges.
    m_storedArticle = StoredArticle();
    return discard_event();
}

boost::statechart::result SessionCashierState::react(const ValidArticleEvent& event)
{
    StateMachineImplementation::Machine& machine = context<StateMachineImplementation::Machine>();
    STATE_LOG(TRACE) << "Transition (ValidArticleEvent) back to Session Cashier state";
    STATE_LOG(TRACE) << "Reply back with Article handled (count=" << event.count << ")";
    // The weight this state processed, not a newer one the front has meanwhile received.
    const int difference = m_newWeightDifference;
    // -1 is reported when no weight is pending or the article is not accepted; a pending 200 with
    // accept true reports 200.
    const int reported = m_newWeight && event.accept ? difference : -1;
    machine.articleHandledSimple(event.barcode, event.count, event.age, static_cast<int>(event.ageLevel), reported);
    // A pending weight makes this scan the second half, so the pair completes with the difference
    // read above.
    if (m_newWeight)
    {
        STATE_LOG(TRACE) << "Nonbarcoded article already placed on belt, run entry belt";
        machine.runEntry();
        STATE_LOG(INFO) << "Clear newWeight validArticle";
        m_newWeight = false;
        m_validArticle = false;
        if (learningAllowed(event.accept))
        {
            if (difference > 0)
            {
                learn(event.barcode, difference, event.count, event.weight, event.weightRanges);
            }
            else
            {
                STATE_LOG(INFO) << "Accept ignored since scale weight diff less than registration threshold: "
                                << peerLogText(event.barcode);
            }
        }
    }
    else
    {
        // The scan came first and waits for a weight above the threshold. A second scan before
        // that replaces the stored article, which was already reported with -1.
        STATE_LOG(INFO) << "Setting validArticle";
        m_validArticle = true;
        m_storedArticle.barcode = event.barcode;
        m_storedArticle.count = event.count;
        m_storedArticle.posWeight = event.weight;
        m_storedArticle.accept = event.accept;
        m_storedArticle.weightRanges = event.weightRanges;
    }
    // Answered true whichever branch ran.
    event.result->setValue(true);
    return discard_event();
}

boost::statechart::result SessionCashierState::react(const CancelValidArticleEvent& event)
{
    // Only the machine's article list changes; m_validArticle and m_storedArticle stay as they
    // are, and no result is set.
    context<StateMachineImplementation::Machine>().purgeSelectedArticle(event.barcode);
    return discard_event();
}

boost::statechart::result SessionCashierState::react(const PaySessionEvent& event)
{
    STATE_LOG(TRACE) << "Pay Session, Transition to Pay Cashier state";
    event.result->setValue(true);
    // Leaving runs the destructor, which stops the entry belt.
    return transit<PayCashierState>();
}

boost::statechart::result SessionCashierState::react(const LightCurtainEnterEvent&)
{
    STATE_LOG(TRACE) << "Article at lightcurtain, run exit belts";
    context<StateMachineImplementation::Machine>().runExit();
    return discard_event();
}

boost::statechart::result SessionCashierState::react(const RemoveArticle& event)
{
    STATE_LOG(TRACE) << "Remove article event received in SessionCashierState. Barcode: " << peerLogText(event.barcode);
    boost::shared_ptr<SecurityLevelHandlerBase> handler =
        context<StateMachineImplementation::Machine>().front().getArticleInterface();
    // Without an article interface the removal is dropped with no log and no result.
    if (handler)
    {
        handler->removeArticleEvent(event.barcode);
    }
    return discard_event();
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
