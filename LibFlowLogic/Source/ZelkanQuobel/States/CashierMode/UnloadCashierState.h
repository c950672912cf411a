/*
 * UNLOAD substate of CashierModeState. It takes only UnloadEndEvent and PayFailEnterEvent itself;
 * other events go to CashierModeState.
 */
#pragma once

#include <boost/mpl/list.hpp>
#include <boost/statechart/custom_reaction.hpp>
#include <boost/statechart/state.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/States/CashierModeState.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// Cashier mode, session UNLOAD.
struct UnloadCashierState : boost::statechart::state<UnloadCashierState, CashierModeState>
{
    // Each listed event needs a react overload of the same type below.
    typedef boost::mpl::list<boost::statechart::custom_reaction<UnloadEndEvent>,
                             boost::statechart::custom_reaction<PayFailEnterEvent>>
        reactions;

    explicit UnloadCashierState(my_context ctx);
    ~UnloadCashierState() override;

    boost::statechart::result react(const UnloadEndEvent& event);
    boost::statechart::result react(const PayFailEnterEvent& event);
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
