/*
 * Cashier-mode outer state: a Boost.Statechart state inside OuterState whose initial substate is
 * RouterCashierState, so every entry into cashier mode starts with routing. Its reaction list
 * covers the requests a substate may leave unhandled, and anything not listed here passes on to
 * OuterState.
 */
#pragma once

#include <boost/mpl/list.hpp>
#include <boost/statechart/custom_reaction.hpp>
#include <boost/statechart/state.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/States/OuterState.h"

namespace zarn {
namespace sco {
namespace flowLogic {

struct RouterCashierState;

// The cashier has taken the station over; refuses the customer's requests its
// inner state did not take.
struct CashierModeState : boost::statechart::state<CashierModeState, OuterState, RouterCashierState>
{
    // A substate that lists the same event takes it first, so only events it lacks reach these
    // reactions; for example, StartSessionEvent in PAY is answered false here.
    typedef boost::mpl::list<boost::statechart::custom_reaction<StartSessionEvent>,
                             boost::statechart::custom_reaction<PaySessionEvent>,
                             boost::statechart::custom_reaction<AbortPaySessionEvent>,
                             boost::statechart::custom_reaction<EndSessionEvent>,
                             boost::statechart::custom_reaction<NonBarcodedEvent>,
                             boost::statechart::custom_reaction<CashierEnterEvent>,
                             boost::statechart::custom_reaction<CashierEndEvent>,
                             boost::statechart::custom_reaction<ValidArticleEvent>,
                             boost::statechart::custom_reaction<TimerEvent>>
        reactions;

    explicit CashierModeState(my_context ctx);
    ~CashierModeState() override;

    boost::statechart::result react(const StartSessionEvent& event);
    boost::statechart::result react(const PaySessionEvent& event);
    boost::statechart::result react(const AbortPaySessionEvent& event);
    boost::statechart::result react(const EndSessionEvent& event);
    boost::statechart::result react(const NonBarcodedEvent& event);
    boost::statechart::result react(const CashierEnterEvent& event);
    boost::statechart::result react(const CashierEndEvent& event);
    boost::statechart::result react(const ValidArticleEvent& event);
    boost::statechart::result react(const TimerEvent& event);
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
