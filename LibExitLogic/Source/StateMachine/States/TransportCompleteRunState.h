/*
 * Declares the transport state in which the belt runs for one belt length on a guarded timer.
 * Other events go on to TransportState and OuterState.
 */
#pragma once

#include <memory>

#include <boost/mpl/list.hpp>
#include <boost/statechart/custom_reaction.hpp>
#include <boost/statechart/state.hpp>

#include "LibExitLogic/Source/StateMachine/GuardedTimer.h"
#include "LibExitLogic/Source/StateMachine/States/TransportState.h"

namespace zarn {
namespace sco {
namespace exitLogic {

// Transportation mode, belt running for one belt length.
struct TransportCompleteRunState : boost::statechart::state<TransportCompleteRunState, TransportState>
{
    // Inner states react first, so these four take precedence over TransportState's discarding
    // EnterArticleEvent reaction.
    typedef boost::mpl::list<boost::statechart::custom_reaction<TimerEvent>,
                             boost::statechart::custom_reaction<RunExitEvent>,
                             boost::statechart::custom_reaction<EnterArticleEvent>,
                             boost::statechart::custom_reaction<StopExitEvent>>
        reactions;

    explicit TransportCompleteRunState(my_context context);
    ~TransportCompleteRunState();

    // Sent when the timer expires and ends the run.
    boost::statechart::result react(const TimerEvent& event);
    boost::statechart::result react(const RunExitEvent& event);
    // Remembers the request instead of leaving the mode mid-run.
    boost::statechart::result react(const EnterArticleEvent& event);
    // Ends the run: to the idle state, belt stopped.
    boost::statechart::result react(const StopExitEvent& event);

private:
    // Called on entry and again for each accepted RunExitEvent.
    void armTimer();

    // Must stay declared before m_timer, whose constructor takes it.
    std::shared_ptr<TimerGuard> m_guard;
    GuardedTimer m_timer;
};

} // namespace exitLogic
} // namespace sco
} // namespace zarn
