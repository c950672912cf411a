#pragma once

#include <boost/mpl/list.hpp>
#include <boost/statechart/custom_reaction.hpp>
#include <boost/statechart/state.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalModeState.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// Error OVERLOAD: the normal flow waits until the scale is no longer overloaded.
struct ErrorOverloadState : boost::statechart::state<ErrorOverloadState, NormalModeState>
{
    typedef boost::mpl::list<boost::statechart::custom_reaction<ResumeEvent>,
                             boost::statechart::custom_reaction<InvalidWeightEvent>,
                             boost::statechart::custom_reaction<ValidArticleEvent>>
        reactions;

    explicit ErrorOverloadState(my_context ctx);
    ~ErrorOverloadState() override;

    boost::statechart::result react(const ResumeEvent& event);
    boost::statechart::result react(const InvalidWeightEvent& event);
    boost::statechart::result react(const ValidArticleEvent& event);
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
