#pragma once

#include <boost/mpl/list.hpp>
#include <boost/statechart/custom_reaction.hpp>
#include <boost/statechart/state.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalModeState.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// Abuse: an unexpected object at the light curtain. Only a resume or the cashier ends it.
struct AbuseUfoState : boost::statechart::state<AbuseUfoState, NormalModeState>
{
    typedef boost::mpl::list<boost::statechart::custom_reaction<ResumeEvent>,
                             boost::statechart::custom_reaction<StartSessionEvent>,
                             boost::statechart::custom_reaction<PaySessionEvent>,
                             boost::statechart::custom_reaction<AbortPaySessionEvent>,
                             boost::statechart::custom_reaction<EndSessionEvent>,
                             boost::statechart::custom_reaction<ValidArticleEvent>>
        reactions;

    explicit AbuseUfoState(my_context ctx);
    ~AbuseUfoState() override;

    boost::statechart::result react(const ResumeEvent& event);
    boost::statechart::result react(const StartSessionEvent& event);
    boost::statechart::result react(const PaySessionEvent& event);
    boost::statechart::result react(const AbortPaySessionEvent& event);
    boost::statechart::result react(const EndSessionEvent& event);
    boost::statechart::result react(const ValidArticleEvent& event);
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
