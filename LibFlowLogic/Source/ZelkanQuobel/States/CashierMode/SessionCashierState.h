#pragma once

#include <string>
#include <vector>

#include <boost/mpl/list.hpp>
#include <boost/statechart/custom_reaction.hpp>
#include <boost/statechart/state.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/States/CashierModeState.h"
#include "LibWeightDatabase/Source/WeightRangeMinMax.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// Cashier mode with an open session: every article is accepted and handled at
// once; each is paired with the weight change it caused to learn its weight.
struct SessionCashierState : boost::statechart::state<SessionCashierState, CashierModeState>
{
    typedef boost::mpl::list<boost::statechart::custom_reaction<ValidArticleEvent>,
                             boost::statechart::custom_reaction<CancelValidArticleEvent>,
                             boost::statechart::custom_reaction<PaySessionEvent>,
                             boost::statechart::custom_reaction<StableWeightEvent>,
                             boost::statechart::custom_reaction<LightCurtainEnterEvent>,
                             boost::statechart::custom_reaction<RemoveArticle>>
        reactions;

    explicit SessionCashierState(my_context ctx);
    ~SessionCashierState() override;

    boost::statechart::result react(const ValidArticleEvent& event);
    boost::statechart::result react(const CancelValidArticleEvent& event);
    boost::statechart::result react(const PaySessionEvent& event);
    boost::statechart::result react(const StableWeightEvent& event);
    boost::statechart::result react(const LightCurtainEnterEvent& event);
    boost::statechart::result react(const RemoveArticle& event);

private:
    struct StoredArticle
    {
        std::string barcode;
        unsigned count = 1;
        int posWeight = 0;
        bool accept = false;
        std::vector<WeightRangeMinMax> weightRanges;
    };

    bool learningAllowed(bool accept);
    void learn(const std::string& barcode, int difference, unsigned count, int posWeight,
               const std::vector<WeightRangeMinMax>& weightRanges);

    bool m_newWeight;
    bool m_validArticle;
    StoredArticle m_storedArticle;
    // The difference of the last stable weight above 0 g this state processed.
    int m_newWeightDifference;
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
