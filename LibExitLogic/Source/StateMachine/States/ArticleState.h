#pragma once

#include <boost/mpl/list.hpp>
#include <boost/statechart/custom_reaction.hpp>
#include <boost/statechart/state.hpp>

#include "LibExitLogic/Source/StateMachine/States/OuterState.h"

namespace zarn {
namespace sco {
namespace exitLogic {

struct ArticleIdleState;

// Article mode: the belt holds the customer's goods.
struct ArticleState : boost::statechart::state<ArticleState, OuterState, ArticleIdleState>
{
    typedef boost::mpl::list<boost::statechart::custom_reaction<EnterTransportEvent>> reactions;

    explicit ArticleState(my_context context);
    ~ArticleState();

    boost::statechart::result react(const EnterTransportEvent& event);
};

} // namespace exitLogic
} // namespace sco
} // namespace zarn
