#pragma once

#include <boost/mpl/list.hpp>
#include <boost/statechart/custom_reaction.hpp>
#include <boost/statechart/state.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/FlowState.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// Error INC: the weight grew without a scanned article to account for it.
struct ErrorIncState : boost::statechart::state<ErrorIncState, FlowState>
{
    typedef boost::mpl::list<boost::statechart::custom_reaction<ResumeEvent>,
                             boost::statechart::custom_reaction<NonBarcodedEvent>,
                             boost::statechart::custom_reaction<LowWeightHandleTimerEvent>,
                             boost::statechart::custom_reaction<StableWeightEvent>>
        reactions;

    explicit ErrorIncState(my_context ctx);
    ~ErrorIncState() override;

    boost::statechart::result react(const ResumeEvent& event);
    boost::statechart::result react(const NonBarcodedEvent& event);
    boost::statechart::result react(const LowWeightHandleTimerEvent& event);
    boost::statechart::result react(const StableWeightEvent& event);

private:
    boost::statechart::result leave(const StableWeightEvent& event);
    // The scale shows the expected weight again: nothing is left to judge.
    boost::statechart::result leaveSettled();
    boost::statechart::result stay(int range);
    boost::statechart::result toStoredState();

    bool m_firstStableWeight;
    bool m_lowWeightHandleTimeout;
    // The weight the scale should show again (fixed by the first weight of a stay).
    static int correctWeightAtEnterState;
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
