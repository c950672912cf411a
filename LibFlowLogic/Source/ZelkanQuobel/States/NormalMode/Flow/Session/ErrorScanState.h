#pragma once

#include <string>

#include <boost/mpl/list.hpp>
#include <boost/statechart/custom_reaction.hpp>
#include <boost/statechart/state.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/SessionState.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// Error SCAN: a settled weight does not agree with the scanned articles.
struct ErrorScanState : boost::statechart::state<ErrorScanState, SessionState>
{
    typedef boost::mpl::list<boost::statechart::custom_reaction<ResumeEvent>,
                             boost::statechart::custom_reaction<ValidArticleEvent>,
                             boost::statechart::custom_reaction<AttendantWeightAcceptedEvent>,
                             boost::statechart::custom_reaction<StableWeightEvent>,
                             boost::statechart::custom_reaction<PaySessionEvent>>
        reactions;

    explicit ErrorScanState(my_context ctx);
    ~ErrorScanState() override;

    boost::statechart::result react(const ResumeEvent& event);
    boost::statechart::result react(const ValidArticleEvent& event);
    boost::statechart::result react(const AttendantWeightAcceptedEvent& event);
    boost::statechart::result react(const StableWeightEvent& event);
    boost::statechart::result react(const PaySessionEvent& event);

private:
    int othersWaitingForWeight(const std::string& last);

    bool m_firstStableWeight;
    // The weight already accounted for when the stay began (fixed by its first weight).
    static int correctWeightAtEnterState;
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
