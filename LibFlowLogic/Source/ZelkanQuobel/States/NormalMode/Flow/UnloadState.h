/*
 * Declares the unload state nested directly in FlowState. The reactions list routes its two event
 * types to the react overloads, and every other event goes on to FlowState.
 */
#pragma once

#include <boost/mpl/list.hpp>
#include <boost/statechart/custom_reaction.hpp>
#include <boost/statechart/state.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/FlowState.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// The POS has an unload session open.
struct UnloadState : boost::statechart::state<UnloadState, FlowState>
{
    typedef boost::mpl::list<boost::statechart::custom_reaction<UnloadEndEvent>, boost::statechart::custom_reaction<PayFailEnterEvent>>
        reactions;

    explicit UnloadState(my_context ctx);
    ~UnloadState() override;

    boost::statechart::result react(const UnloadEndEvent& event);
    boost::statechart::result react(const PayFailEnterEvent& event);
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
