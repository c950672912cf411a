/*
 * Declares the Idle state as a Boost.Statechart state nested in FlowState, reacting to six events
 * through custom reactions. Its private helpers split stable-weight handling by machine kind and
 * share the Error INC exit and the negative-weight tare.
 */
#pragma once

#include <boost/mpl/list.hpp>
#include <boost/statechart/custom_reaction.hpp>
#include <boost/statechart/state.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/FlowState.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// No purchase is open: the station waits for the start of a session and
// watches the scale.
struct IdleState : boost::statechart::state<IdleState, FlowState>
{
    // Only these events reach Idle's own react methods. Any other event is passed on to FlowState
    // or further out, as Boost.Statechart does for unlisted events.
    typedef boost::mpl::list<boost::statechart::custom_reaction<SetWeightSecurityLevelEvent>,
                             boost::statechart::custom_reaction<StableWeightEvent>,
                             boost::statechart::custom_reaction<NonBarcodedEvent>,
                             boost::statechart::custom_reaction<StartSessionEvent>,
                             boost::statechart::custom_reaction<LoadEnterEvent>,
                             boost::statechart::custom_reaction<UnloadEnterEvent>>
        reactions;

    // Takes my_context so the constructor can use context<Machine>() while the state is being
    // entered.
    explicit IdleState(my_context ctx);
    ~IdleState() override;

    boost::statechart::result react(const SetWeightSecurityLevelEvent& event);
    boost::statechart::result react(const StableWeightEvent& event);
    boost::statechart::result react(const NonBarcodedEvent& event);
    boost::statechart::result react(const StartSessionEvent& event);
    boost::statechart::result react(const LoadEnterEvent& event);
    boost::statechart::result react(const UnloadEnterEvent& event);

private:
    // Logs text, files record 103 with diff and transits to ErrorIncState.
    boost::statechart::result toErrorInc(const char* text, int diff);
    boost::statechart::result zelkanStableWeight(const StableWeightEvent& event);
    boost::statechart::result quobelStableWeight(const StableWeightEvent& event);
    // configured is the flag for the current machine kind; a tare is requested only on a negative
    // last stable weight.
    void tareIfNegative(bool configured);
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
