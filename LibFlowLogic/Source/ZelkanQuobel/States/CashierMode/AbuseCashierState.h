/*
 * Declares the abuse state as a child of CashierModeState, with custom reactions for resume,
 * cashier end and four session events.
 */
#pragma once

#include <boost/mpl/list.hpp>
#include <boost/statechart/custom_reaction.hpp>
#include <boost/statechart/state.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/States/CashierModeState.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// Cashier mode with a pending abuse: holds until the cashier resumes.
struct AbuseCashierState : boost::statechart::state<AbuseCashierState, CashierModeState>
{
    // Only these six events get custom reactions here. Under boost::statechart, other events go to
    // the outer states and are dropped if none reacts.
    typedef boost::mpl::list<boost::statechart::custom_reaction<CashierEndEvent>,
                             boost::statechart::custom_reaction<ResumeEvent>,
                             boost::statechart::custom_reaction<StartSessionEvent>,
                             boost::statechart::custom_reaction<PaySessionEvent>,
                             boost::statechart::custom_reaction<AbortPaySessionEvent>,
                             boost::statechart::custom_reaction<EndSessionEvent>>
        reactions;

    explicit AbuseCashierState(my_context ctx);
    ~AbuseCashierState() override;

    boost::statechart::result react(const CashierEndEvent& event);
    boost::statechart::result react(const ResumeEvent& event);
    boost::statechart::result react(const StartSessionEvent& event);
    boost::statechart::result react(const PaySessionEvent& event);
    boost::statechart::result react(const AbortPaySessionEvent& event);
    boost::statechart::result react(const EndSessionEvent& event);
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
