#pragma once

#include <boost/mpl/list.hpp>
#include <boost/statechart/custom_reaction.hpp>
#include <boost/statechart/state.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/FlowState.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// Error AWAY: weight of handled articles has gone from the scale.
struct ErrorAwayState : boost::statechart::state<ErrorAwayState, FlowState>
{
    typedef boost::mpl::list<boost::statechart::custom_reaction<ResumeEvent>,
                             boost::statechart::custom_reaction<ValidArticleEvent>,
                             boost::statechart::custom_reaction<StableWeightEvent>>
        reactions;

    explicit ErrorAwayState(my_context ctx);
    ~ErrorAwayState() override;

    boost::statechart::result react(const ResumeEvent& event);
    boost::statechart::result react(const ValidArticleEvent& event);
    boost::statechart::result react(const StableWeightEvent& event);

private:
    boost::statechart::result toStoredState();
    boost::statechart::result backToSession(const StableWeightEvent& event);
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
