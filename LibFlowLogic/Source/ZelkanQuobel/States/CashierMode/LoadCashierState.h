/*
 * LOAD substate of CashierModeState. It takes only LoadEndEvent and PayFailEnterEvent itself and
 * hands every other event to CashierModeState.
 */
#pragma once

#include <boost/mpl/list.hpp>
#include <boost/statechart/custom_reaction.hpp>
#include <boost/statechart/state.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/States/CashierModeState.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// Cashier mode, session LOAD.
struct LoadCashierState : boost::statechart::state<LoadCashierState, CashierModeState>
{
    // Each custom reaction sends its event to the react overload of the same type below, so each
    // entry needs a matching overload or the class does not compile.
    typedef boost::mpl::list<boost::statechart::custom_reaction<LoadEndEvent>,
                             boost::statechart::custom_reaction<PayFailEnterEvent>>
        reactions;

    explicit LoadCashierState(my_context ctx);
    ~LoadCashierState() override;

    boost::statechart::result react(const LoadEndEvent& event);
    boost::statechart::result react(const PayFailEnterEvent& event);
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
