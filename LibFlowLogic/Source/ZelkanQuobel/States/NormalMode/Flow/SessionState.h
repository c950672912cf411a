#pragma once

#include <boost/mpl/list.hpp>
#include <boost/statechart/custom_reaction.hpp>
#include <boost/statechart/state.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/FlowState.h"

namespace zarn {
namespace sco {
namespace flowLogic {

struct ReadyState;

// The open session: registers the scanned articles and decides the pay
// request; its inner states judge the weights.
struct SessionState : boost::statechart::state<SessionState, FlowState, ReadyState>
{
    typedef boost::mpl::list<boost::statechart::custom_reaction<ValidArticleEvent>,
                             boost::statechart::custom_reaction<CancelValidArticleEvent>,
                             boost::statechart::custom_reaction<NonBarcodedEvent>,
                             boost::statechart::custom_reaction<PaySessionEvent>,
                             boost::statechart::custom_reaction<RemoveArticle>>
        reactions;

    explicit SessionState(my_context ctx);
    ~SessionState() override;

    boost::statechart::result react(const ValidArticleEvent& event);
    boost::statechart::result react(const CancelValidArticleEvent& event);
    boost::statechart::result react(const NonBarcodedEvent& event);
    boost::statechart::result react(const PaySessionEvent& event);
    boost::statechart::result react(const RemoveArticle& event);

    // The low-weight maximum raised by count allowances, saturated to int.
    static int raisedLowWeightMaximum(int current, int allowance, unsigned count);

private:
    void endLowWeightMode();
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
