#pragma once

#include <boost/mpl/list.hpp>
#include <boost/statechart/custom_reaction.hpp>
#include <boost/statechart/state.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/FlowState.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// No purchase is open: the station waits for the start of a session.
struct IdleState : boost::statechart::state<IdleState, FlowState>
{
    typedef boost::mpl::list<boost::statechart::custom_reaction<SetWeightSecurityLevelEvent>> reactions;

    explicit IdleState(my_context ctx);
    ~IdleState() override;

    boost::statechart::result react(const SetWeightSecurityLevelEvent& event);
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
