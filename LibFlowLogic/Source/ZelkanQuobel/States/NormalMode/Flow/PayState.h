/*
 * Declares the Pay state under FlowState. Apart from refusing non-barcoded articles, it has three
 * ways out: back to Session, on to Idle, or to PayFail.
 */
#pragma once

#include <boost/mpl/list.hpp>
#include <boost/statechart/custom_reaction.hpp>
#include <boost/statechart/state.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/FlowState.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// The customer pays; the end of the session resets everything of one customer.
struct PayState : boost::statechart::state<PayState, FlowState>
{
    // Any other event is passed to outer states.
    typedef boost::mpl::list<boost::statechart::custom_reaction<NonBarcodedEvent>,
                             boost::statechart::custom_reaction<AbortPaySessionEvent>,
                             boost::statechart::custom_reaction<EndSessionEvent>,
                             boost::statechart::custom_reaction<PayFailEnterEvent>>
        reactions;

    explicit PayState(my_context ctx);
    ~PayState() override;

    boost::statechart::result react(const NonBarcodedEvent& event);
    boost::statechart::result react(const AbortPaySessionEvent& event);
    boost::statechart::result react(const EndSessionEvent& event);
    boost::statechart::result react(const PayFailEnterEvent& event);
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
