#pragma once

#include <boost/mpl/list.hpp>
#include <boost/statechart/custom_reaction.hpp>
#include <boost/statechart/state.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalModeState.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// Abuse: the total weight check of the session failed. Only a resume or the cashier ends it.
struct AbuseTwcState : boost::statechart::state<AbuseTwcState, NormalModeState>
{
    typedef boost::mpl::list<boost::statechart::custom_reaction<ResumeEvent>>
        reactions;

    explicit AbuseTwcState(my_context ctx);
    ~AbuseTwcState() override;

    boost::statechart::result react(const ResumeEvent& event);
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
