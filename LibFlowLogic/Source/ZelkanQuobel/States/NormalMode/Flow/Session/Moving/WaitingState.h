#pragma once

#include <boost/mpl/list.hpp>
#include <boost/statechart/custom_reaction.hpp>
#include <boost/statechart/state.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/Session/MovingState.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// The belt runs; the next article is awaited at the light curtain.
struct WaitingState : boost::statechart::state<WaitingState, MovingState>
{
    typedef boost::mpl::list<boost::statechart::custom_reaction<ChangingWeightEvent>,
                             boost::statechart::custom_reaction<LightCurtainEnterEvent>>
        reactions;

    explicit WaitingState(my_context ctx);
    ~WaitingState() override;

    boost::statechart::result react(const ChangingWeightEvent& event);
    boost::statechart::result react(const LightCurtainEnterEvent& event);
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
