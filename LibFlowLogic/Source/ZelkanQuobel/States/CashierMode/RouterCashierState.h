/*
 * Entry substate of CashierModeState, built each time cashier mode is entered. It reacts to eight
 * events, each leading to a different cashier substate. Until it transits, every other event goes
 * to CashierModeState. m_routedRequestResult is made in the constructor and handed to the routed
 * event the constructor builds.
 */
#pragma once

#include <boost/mpl/list.hpp>
#include <boost/statechart/custom_reaction.hpp>
#include <boost/statechart/state.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/States/CashierModeState.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// The way into cashier mode: posts the request of the session state and takes it itself.
struct RouterCashierState : boost::statechart::state<RouterCashierState, CashierModeState>
{
    // CashierModeState also lists StartSession, PaySession and EndSession. Listing them here means
    // this state takes them first, so they transit instead of being answered false.
    typedef boost::mpl::list<boost::statechart::custom_reaction<StartSessionEvent>,
                             boost::statechart::custom_reaction<PaySessionEvent>,
                             boost::statechart::custom_reaction<EndSessionEvent>,
                             boost::statechart::custom_reaction<ErrorEvent>,
                             boost::statechart::custom_reaction<AbuseEvent>,
                             boost::statechart::custom_reaction<LoadEnterEvent>,
                             boost::statechart::custom_reaction<UnloadEnterEvent>,
                             boost::statechart::custom_reaction<PayFailEnterEvent>>
        reactions;

    explicit RouterCashierState(my_context ctx);
    ~RouterCashierState() override;

    boost::statechart::result react(const StartSessionEvent& event);
    boost::statechart::result react(const PaySessionEvent& event);
    boost::statechart::result react(const EndSessionEvent& event);
    boost::statechart::result react(const ErrorEvent& event);
    boost::statechart::result react(const AbuseEvent& event);
    boost::statechart::result react(const LoadEnterEvent& event);
    boost::statechart::result react(const UnloadEnterEvent& event);
    boost::statechart::result react(const PayFailEnterEvent& event);

private:
    // The answer channel of the routed requests; nobody waits on it.
    RequestResultPtr m_routedRequestResult;
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
