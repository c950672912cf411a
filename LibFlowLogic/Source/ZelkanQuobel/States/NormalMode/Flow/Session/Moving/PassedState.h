#pragma once

#include <boost/mpl/list.hpp>
#include <boost/statechart/custom_reaction.hpp>
#include <boost/statechart/state.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/Session/MovingState.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// The article has left the light curtain: the stable weight that follows
// settles it.
struct PassedState : boost::statechart::state<PassedState, MovingState>
{
    typedef boost::mpl::list<boost::statechart::custom_reaction<ChangingWeightEvent>,
                             boost::statechart::custom_reaction<StableWeightEvent>,
                             boost::statechart::custom_reaction<LightCurtainEnterEvent>>
        reactions;

    explicit PassedState(my_context ctx);
    ~PassedState() override;

    boost::statechart::result react(const ChangingWeightEvent& event);
    boost::statechart::result react(const StableWeightEvent& event);
    boost::statechart::result react(const LightCurtainEnterEvent& event);
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
