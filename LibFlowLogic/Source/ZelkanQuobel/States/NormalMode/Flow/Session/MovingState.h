#pragma once

#include <cstdint>

#include <boost/mpl/list.hpp>
#include <boost/statechart/custom_reaction.hpp>
#include <boost/statechart/state.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/SessionState.h"

namespace zarn {
namespace sco {
namespace flowLogic {

struct WaitingState;

// The belt carries the accepted articles off the scale and through the light
// curtain (Quobel model); each is settled by the weight that leaves the scale.
struct MovingState : boost::statechart::state<MovingState, SessionState, WaitingState>
{
    typedef boost::mpl::list<boost::statechart::custom_reaction<ChangingWeightEvent>,
                             boost::statechart::custom_reaction<TimerEvent>,
                             boost::statechart::custom_reaction<LowWeightBeltTimerEvent>,
                             boost::statechart::custom_reaction<LowWeightHandleTimerEvent>,
                             boost::statechart::custom_reaction<StableWeightEvent>>
        reactions;

    explicit MovingState(my_context ctx);
    ~MovingState() override;

    boost::statechart::result react(const ChangingWeightEvent& event);
    boost::statechart::result react(const TimerEvent& event);
    boost::statechart::result react(const LowWeightBeltTimerEvent& event);
    boost::statechart::result react(const LowWeightHandleTimerEvent& event);
    boost::statechart::result react(const StableWeightEvent& event);

private:
    uint32_t m_ticksWithoutArticles;
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
