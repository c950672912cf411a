/*
 * Declares the PayFail state under FlowState with four custom reactions, one for each way out.
 */
#pragma once

#include <boost/mpl/list.hpp>
#include <boost/statechart/custom_reaction.hpp>
#include <boost/statechart/state.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/FlowState.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// The payment failed; the POS decides how to go on.
struct PayFailState : boost::statechart::state<PayFailState, FlowState>
{
    // Events outside this list pass to outer states; none of these four reactions refuses its
    // event.
    typedef boost::mpl::list<boost::statechart::custom_reaction<LoadEnterEvent>, boost::statechart::custom_reaction<UnloadEnterEvent>,
                             boost::statechart::custom_reaction<PaySessionEvent>,
                             boost::statechart::custom_reaction<PayFailResumeToClosedEvent>>
        reactions;

    explicit PayFailState(my_context ctx);
    ~PayFailState() override;

    boost::statechart::result react(const LoadEnterEvent& event);
    boost::statechart::result react(const UnloadEnterEvent& event);
    boost::statechart::result react(const PaySessionEvent& event);
    boost::statechart::result react(const PayFailResumeToClosedEvent& event);
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
