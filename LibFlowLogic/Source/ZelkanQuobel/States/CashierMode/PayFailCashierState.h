/*
 * PAYFAIL substate of CashierModeState, with one exit per reaction below. An event outside this
 * list, such as EndSessionEvent or StartSessionEvent, reaches CashierModeState, which answers it
 * false and does not leave the state.
 */
#pragma once

#include <boost/mpl/list.hpp>
#include <boost/statechart/custom_reaction.hpp>
#include <boost/statechart/state.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/States/CashierModeState.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// Cashier mode, session PAYFAIL.
struct PayFailCashierState : boost::statechart::state<PayFailCashierState, CashierModeState>
{
    // Dispatch is by event type, so each entry needs the matching react overload below.
    typedef boost::mpl::list<boost::statechart::custom_reaction<LoadEnterEvent>,
                             boost::statechart::custom_reaction<UnloadEnterEvent>,
                             boost::statechart::custom_reaction<PaySessionEvent>,
                             boost::statechart::custom_reaction<PayFailResumeToClosedEvent>>
        reactions;

    explicit PayFailCashierState(my_context ctx);
    ~PayFailCashierState() override;

    boost::statechart::result react(const LoadEnterEvent& event);
    boost::statechart::result react(const UnloadEnterEvent& event);
    boost::statechart::result react(const PaySessionEvent& event);
    boost::statechart::result react(const PayFailResumeToClosedEvent& event);
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
