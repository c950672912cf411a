#pragma once

#include <boost/mpl/list.hpp>
#include <boost/statechart/custom_reaction.hpp>
#include <boost/statechart/state.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/FlowState.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// The way into the normal flow: routes to the state of the stored session
// state by posting the request that leads there and taking it itself.
struct RouterNormalState : boost::statechart::state<RouterNormalState, FlowState>
{
    typedef boost::mpl::list<boost::statechart::custom_reaction<StartSessionEvent>,
                             boost::statechart::custom_reaction<PaySessionEvent>,
                             boost::statechart::custom_reaction<EndSessionEvent>,
                             boost::statechart::custom_reaction<LoadEnterEvent>,
                             boost::statechart::custom_reaction<UnloadEnterEvent>,
                             boost::statechart::custom_reaction<PayFailEnterEvent>>
        reactions;

    explicit RouterNormalState(my_context ctx);
    ~RouterNormalState() override;

    boost::statechart::result react(const StartSessionEvent& event);
    boost::statechart::result react(const PaySessionEvent& event);
    boost::statechart::result react(const EndSessionEvent& event);
    boost::statechart::result react(const LoadEnterEvent& event);
    boost::statechart::result react(const UnloadEnterEvent& event);
    boost::statechart::result react(const PayFailEnterEvent& event);

private:
    // The answer channel of the routed requests; nobody waits on it.
    RequestResultPtr m_routedRequestResult;
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
