/*
 * Declares the touch-error substate of SessionState, with custom reactions for resume, article
 * validation, stable weight and payment; its constructor runs the entry actions.
 */
#pragma once

#include <boost/mpl/list.hpp>
#include <boost/statechart/custom_reaction.hpp>
#include <boost/statechart/state.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/SessionState.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// Error TOUCH: the scale became unstable; the next settled weight ends it.
struct ErrorTouchState : boost::statechart::state<ErrorTouchState, SessionState>
{
    // Only these four events reach this state's react overloads; any other event goes on to
    // SessionState and its outer states, as Boost.Statechart does for events without a reaction.
    typedef boost::mpl::list<boost::statechart::custom_reaction<ResumeEvent>,
                             boost::statechart::custom_reaction<ValidArticleEvent>,
                             boost::statechart::custom_reaction<StableWeightEvent>,
                             boost::statechart::custom_reaction<PaySessionEvent>>
        reactions;

    explicit ErrorTouchState(my_context ctx);
    ~ErrorTouchState() override;

    boost::statechart::result react(const ResumeEvent& event);
    boost::statechart::result react(const ValidArticleEvent& event);
    boost::statechart::result react(const StableWeightEvent& event);
    boost::statechart::result react(const PaySessionEvent& event);
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
