#pragma once

#include <boost/mpl/list.hpp>
#include <boost/statechart/custom_reaction.hpp>
#include <boost/statechart/state.hpp>

#include "LibExitLogic/Source/StateMachine/States/OuterState.h"

namespace zarn {
namespace sco {
namespace exitLogic {

struct TransportIdleState;

// Transportation mode: the belt passes goods on, one belt length per run.
struct TransportState : boost::statechart::state<TransportState, OuterState, TransportIdleState>
{
    typedef boost::mpl::list<boost::statechart::custom_reaction<EnterArticleEvent>> reactions;

    explicit TransportState(my_context context);
    ~TransportState();

    boost::statechart::result react(const EnterArticleEvent& event);
};

} // namespace exitLogic
} // namespace sco
} // namespace zarn
