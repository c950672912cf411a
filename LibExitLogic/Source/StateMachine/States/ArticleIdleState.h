/*
 * Declares the stopped state of article mode, the initial substate of ArticleState. Any event
 * missing from its reaction list, such as SensorOnEvent, TimerEvent or StopExitEvent, goes on to
 * its outer states, as do the events its reactions forward.
 */
#pragma once

#include <boost/mpl/list.hpp>
#include <boost/statechart/custom_reaction.hpp>
#include <boost/statechart/state.hpp>

#include "LibExitLogic/Source/StateMachine/States/ArticleState.h"

namespace zarn {
namespace sco {
namespace exitLogic {

// Article mode, belt stopped.
struct ArticleIdleState : boost::statechart::state<ArticleIdleState, ArticleState>
{
    // No StopExitEvent reaction: a stop while stopped reaches OuterState, which stops the belt and
    // clears sync timers.
    typedef boost::mpl::list<boost::statechart::custom_reaction<RunExitEvent>,
                             boost::statechart::custom_reaction<InternalRunExitEvent>,
                             boost::statechart::custom_reaction<EnterTransportEvent>,
                             boost::statechart::custom_reaction<SensorOffEvent>>
        reactions;

    explicit ArticleIdleState(my_context context);
    ~ArticleIdleState();

    boost::statechart::result react(const RunExitEvent& event);
    boost::statechart::result react(const InternalRunExitEvent& event);
    boost::statechart::result react(const EnterTransportEvent& event);
    boost::statechart::result react(const SensorOffEvent& event);
};

} // namespace exitLogic
} // namespace sco
} // namespace zarn
