/*
 * Declares the Load state under FlowState, reacting only to the end of loading and to a payment
 * failure.
 */
#pragma once

#include <boost/mpl/list.hpp>
#include <boost/statechart/custom_reaction.hpp>
#include <boost/statechart/state.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/FlowState.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// The POS has a load session open.
struct LoadState : boost::statechart::state<LoadState, FlowState>
{
    // Other events pass to FlowState or further out.
    typedef boost::mpl::list<boost::statechart::custom_reaction<LoadEndEvent>, boost::statechart::custom_reaction<PayFailEnterEvent>>
        reactions;

    explicit LoadState(my_context ctx);
    ~LoadState() override;

    boost::statechart::result react(const LoadEndEvent& event);
    boost::statechart::result react(const PayFailEnterEvent& event);
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
