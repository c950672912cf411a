#pragma once

#include <boost/mpl/list.hpp>
#include <boost/statechart/custom_reaction.hpp>
#include <boost/statechart/state.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/States/OuterState.h"

namespace zarn {
namespace sco {
namespace flowLogic {

struct RouterCashierState;

// The cashier has taken the station over.
struct CashierModeState : boost::statechart::state<CashierModeState, OuterState, RouterCashierState>
{
    typedef boost::mpl::list<boost::statechart::custom_reaction<CashierEndEvent>> reactions;

    explicit CashierModeState(my_context ctx);
    ~CashierModeState() override;

    boost::statechart::result react(const CashierEndEvent& event);
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
