#pragma once

#include <boost/mpl/list.hpp>
#include <boost/statechart/custom_reaction.hpp>
#include <boost/statechart/state.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalModeState.h"

namespace zarn {
namespace sco {
namespace flowLogic {

struct RouterNormalState;

// The frame of a purchase in normal mode: runs the exit belts, turns sensor
// alarms into abuse and overload, applies the pay-phase weight rules (Zelkan
// model) and refuses the session requests its inner state did not take.
struct FlowState : boost::statechart::state<FlowState, NormalModeState, RouterNormalState>
{
    typedef boost::mpl::list<boost::statechart::custom_reaction<UclEvent>,
                             boost::statechart::custom_reaction<JamEvent>,
                             boost::statechart::custom_reaction<AbuseTotalWeightCheckEvent>,
                             boost::statechart::custom_reaction<LightCurtainEnterEvent>,
                             boost::statechart::custom_reaction<LightCurtainDetailsEvent>,
                             boost::statechart::custom_reaction<UfoEvent>,
                             boost::statechart::custom_reaction<StableWeightEvent>,
                             boost::statechart::custom_reaction<InvalidWeightEvent>,
                             boost::statechart::custom_reaction<StartSessionEvent>,
                             boost::statechart::custom_reaction<PaySessionEvent>,
                             boost::statechart::custom_reaction<EndSessionEvent>,
                             boost::statechart::custom_reaction<AbortPaySessionEvent>,
                             boost::statechart::custom_reaction<TimerEvent>,
                             boost::statechart::custom_reaction<ValidArticleEvent>>
        reactions;

    explicit FlowState(my_context ctx);
    ~FlowState() override;

    boost::statechart::result react(const UclEvent& event);
    boost::statechart::result react(const JamEvent& event);
    boost::statechart::result react(const AbuseTotalWeightCheckEvent& event);
    boost::statechart::result react(const LightCurtainEnterEvent& event);
    boost::statechart::result react(const LightCurtainDetailsEvent& event);
    boost::statechart::result react(const UfoEvent& event);
    boost::statechart::result react(const StableWeightEvent& event);
    boost::statechart::result react(const InvalidWeightEvent& event);
    boost::statechart::result react(const StartSessionEvent& event);
    boost::statechart::result react(const PaySessionEvent& event);
    boost::statechart::result react(const EndSessionEvent& event);
    boost::statechart::result react(const AbortPaySessionEvent& event);
    boost::statechart::result react(const TimerEvent& event);
    boost::statechart::result react(const ValidArticleEvent& event);

    // Set by every entry of the outer state; cleared (Quobel model) once the
    // exit belts have been started at start-up.
    static bool startup;

private:
    void endLowWeightMode(bool cancelTimerFirst);
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
