/*
 * Declares the transport state with the belt at rest, which reacts to external and internal run
 * requests and to a change to article mode.
 */
#pragma once

#include <boost/mpl/list.hpp>
#include <boost/statechart/custom_reaction.hpp>
#include <boost/statechart/state.hpp>

#include "LibExitLogic/Source/StateMachine/States/TransportState.h"

namespace zarn {
namespace sco {
namespace exitLogic {

// Transportation mode, belt stopped.
struct TransportIdleState : boost::statechart::state<TransportIdleState, TransportState>
{
    // Only these three events are handled here; all others go on to TransportState and OuterState.
    typedef boost::mpl::list<boost::statechart::custom_reaction<RunExitEvent>,
                             boost::statechart::custom_reaction<InternalRunExitEvent>,
                             boost::statechart::custom_reaction<EnterArticleEvent>>
        reactions;

    explicit TransportIdleState(my_context context);
    ~TransportIdleState();

    boost::statechart::result react(const RunExitEvent& event);
    boost::statechart::result react(const InternalRunExitEvent& event);
    boost::statechart::result react(const EnterArticleEvent& event);
};

} // namespace exitLogic
} // namespace sco
} // namespace zarn
