/*
 * Declares the resting state of the open session, nested inside SessionState. It receives timer,
 * article, pay and weight events before SessionState and FlowState do. Boost.Statechart sends each
 * event type in reactions to the matching react overload, and any other event goes straight on to
 * the enclosing states.
 */
#pragma once

#include <boost/mpl/list.hpp>
#include <boost/statechart/custom_reaction.hpp>
#include <boost/statechart/state.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/SessionState.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// The session rests: every settled weight is judged here against the scanned
// articles.
struct ReadyState : boost::statechart::state<ReadyState, SessionState>
{
    // Each listed type is routed to its overload here. ValidArticleEvent, NonBarcodedEvent and
    // PaySessionEvent also have reactions in SessionState, and those run only if the overload here
    // forwards the event instead of discarding it.
    typedef boost::mpl::list<boost::statechart::custom_reaction<TimerEvent>,
                             boost::statechart::custom_reaction<ValidArticleEvent>,
                             boost::statechart::custom_reaction<NonBarcodedEvent>,
                             boost::statechart::custom_reaction<StableWeightEvent>,
                             boost::statechart::custom_reaction<PaySessionEvent>,
                             boost::statechart::custom_reaction<LowWeightHandleTimerEvent>,
                             boost::statechart::custom_reaction<LowWeightBeltTimerEvent>,
                             boost::statechart::custom_reaction<ChangingWeightEvent>,
                             boost::statechart::custom_reaction<InfeedTimedoutEvent>,
                             boost::statechart::custom_reaction<UnstableWeightEvent>>
        reactions;

    // Boost.Statechart builds a new instance on every entry, after SessionState's constructor has
    // run, so any member state starts over each time the session returns here.
    explicit ReadyState(my_context ctx);
    ~ReadyState() override;

    boost::statechart::result react(const TimerEvent& event);
    boost::statechart::result react(const ValidArticleEvent& event);
    boost::statechart::result react(const NonBarcodedEvent& event);
    boost::statechart::result react(const StableWeightEvent& event);
    boost::statechart::result react(const PaySessionEvent& event);
    boost::statechart::result react(const LowWeightHandleTimerEvent& event);
    boost::statechart::result react(const LowWeightBeltTimerEvent& event);
    boost::statechart::result react(const ChangingWeightEvent& event);
    boost::statechart::result react(const InfeedTimedoutEvent& event);
    boost::statechart::result react(const UnstableWeightEvent& event);

private:
    // These private helpers produce the statechart result for a settled weight, so a react
    // overload can return their value directly.
    boost::statechart::result zelkanStableWeight(const StableWeightEvent& event, bool attendantAccepted);
    boost::statechart::result quobelStableWeight(const StableWeightEvent& event);
    boost::statechart::result toErrorScan(const StableWeightEvent& event);
    boost::statechart::result toErrorInc(const StableWeightEvent& event, bool repost);
    boost::statechart::result toErrorAway(const StableWeightEvent& event, bool repost);
    bool multiScanReason();
    void activatePendingLowWeightMode();

    // Per-entry state that does not outlive a stay in this state.
    bool m_lowWeightArticlePlaced;
    int m_delayedStableWeightTimer; // seconds; 0: not running
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
