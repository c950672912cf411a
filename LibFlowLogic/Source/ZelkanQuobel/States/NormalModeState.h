#pragma once

#include <boost/mpl/list.hpp>
#include <boost/statechart/custom_reaction.hpp>
#include <boost/statechart/state.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/States/OuterState.h"

namespace zarn {
namespace sco {
namespace flowLogic {

struct FlowState;

// The customer's self-checkout mode; it decides the cashier requests for every
// state of normal mode.
struct NormalModeState : boost::statechart::state<NormalModeState, OuterState, FlowState>
{
    typedef boost::mpl::list<boost::statechart::custom_reaction<CashierEnterEvent>,
                             boost::statechart::custom_reaction<CashierEndEvent>>
        reactions;

    explicit NormalModeState(my_context ctx);
    ~NormalModeState() override;

    boost::statechart::result react(const CashierEnterEvent& event);
    boost::statechart::result react(const CashierEndEvent& event);
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
