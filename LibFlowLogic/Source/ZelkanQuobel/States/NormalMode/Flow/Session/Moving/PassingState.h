#pragma once

#include <cstdint>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/mpl/list.hpp>
#include <boost/statechart/custom_reaction.hpp>
#include <boost/statechart/state.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/Session/MovingState.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// An article is inside the light curtain: settles the weights the passing
// causes, keeps one for the curtain's leave, runs clean-ups of the belt.
struct PassingState : boost::statechart::state<PassingState, MovingState>
{
    typedef boost::mpl::list<boost::statechart::custom_reaction<ChangingWeightEvent>,
                             boost::statechart::custom_reaction<StableWeightEvent>,
                             boost::statechart::custom_reaction<LightCurtainLeaveEvent>>
        reactions;

    explicit PassingState(my_context ctx);
    ~PassingState() override;

    boost::statechart::result react(const ChangingWeightEvent& event);
    boost::statechart::result react(const StableWeightEvent& event);
    boost::statechart::result react(const LightCurtainLeaveEvent& event);

private:
    int32_t m_changingWeightCount;
    bool m_weightIncreaseSeen;
    boost::posix_time::ptime m_enterTime;
    boost::posix_time::ptime m_exitTime;
    boost::posix_time::ptime m_weightIncreaseTime;
    StableWeightEvent m_delayedStableWeight;
    int32_t m_cleanUpTries;
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
