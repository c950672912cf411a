/*
 * PAY substate of CashierModeState. It takes AbortPaySessionEvent, EndSessionEvent and
 * PayFailEnterEvent itself. A repeated PaySessionEvent and every other event go to
 * CashierModeState, which answers most of them false.
 */
#pragma once

#include <boost/mpl/list.hpp>
#include <boost/statechart/custom_reaction.hpp>
#include <boost/statechart/state.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/States/CashierModeState.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// Cashier mode, session PAY.
struct PayCashierState : boost::statechart::state<PayCashierState, CashierModeState>
{
    // These three events are the only ones PAY handles; each goes to its react overload below.
    typedef boost::mpl::list<boost::statechart::custom_reaction<AbortPaySessionEvent>,
                             boost::statechart::custom_reaction<EndSessionEvent>,
                             boost::statechart::custom_reaction<PayFailEnterEvent>>
        reactions;

    explicit PayCashierState(my_context ctx);
    ~PayCashierState() override;

    boost::statechart::result react(const AbortPaySessionEvent& event);
    boost::statechart::result react(const EndSessionEvent& event);
    boost::statechart::result react(const PayFailEnterEvent& event);
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
