/*
 * Declares the idle cashier state under CashierModeState, reacting itself to five events.
 */
#pragma once

#include <boost/mpl/list.hpp>
#include <boost/statechart/custom_reaction.hpp>
#include <boost/statechart/state.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/States/CashierModeState.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// Cashier mode, session CLOSED: the cashier may start a session, load or
// unload, or change the security level.
struct IdleCashierState : boost::statechart::state<IdleCashierState, CashierModeState>
{
    // StableWeightEvent is listed so every stable weight reaches the Zelkan empty-scale check here
    // and is consumed before any outer state sees it.
    typedef boost::mpl::list<boost::statechart::custom_reaction<SetWeightSecurityLevelEvent>,
                             boost::statechart::custom_reaction<StableWeightEvent>,
                             boost::statechart::custom_reaction<StartSessionEvent>,
                             boost::statechart::custom_reaction<LoadEnterEvent>,
                             boost::statechart::custom_reaction<UnloadEnterEvent>>
        reactions;

    explicit IdleCashierState(my_context ctx);
    ~IdleCashierState() override;

    boost::statechart::result react(const SetWeightSecurityLevelEvent& event);
    boost::statechart::result react(const StableWeightEvent& event);
    boost::statechart::result react(const StartSessionEvent& event);
    boost::statechart::result react(const LoadEnterEvent& event);
    boost::statechart::result react(const UnloadEnterEvent& event);
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
