/*
 * Event that brings one scanned article's POS data into the state machine as a request. The
 * constructor copies each value into the field of the same name, and the state that takes the
 * event answers through the RequestEvent's result.
 */
#pragma once

#include <string>
#include <vector>

#include <boost/statechart/event.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/RequestResult.h"
#include "LibFlowLogic/Source/ZelkanQuobel/StaticWeightToleranceType.h"
#include "LibWeightDatabase/Source/WeightRangeMinMax.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// Request: register a scanned article; the POS's values in the order of the
// request (without the attention flag).
struct ValidArticleEvent : boost::statechart::event<ValidArticleEvent>, RequestEvent
{
    // Several neighbouring parameters are bools, so a call that swaps two of them still compiles;
    // keep each call site in the request's order.
    ValidArticleEvent(const std::string& barcode, bool weightSuppression, bool weightPriced, int weight,
                      const std::string& articleName, StaticWeightToleranceType weightTolerance, bool age,
                      bool bypass, unsigned count, bool lowWeight, bool accept, unsigned ageLevel,
                      const std::vector<WeightRangeMinMax>& weightRanges, const RequestResultPtr& result)
        : RequestEvent(result)
        , barcode(barcode)
        , weightSuppression(weightSuppression)
        , weightPriced(weightPriced)
        , weight(weight)
        , articleName(articleName)
        , weightTolerance(weightTolerance)
        , age(age)
        , bypass(bypass)
        , count(count)
        , lowWeight(lowWeight)
        , accept(accept)
        , ageLevel(ageLevel)
        , weightRanges(weightRanges)
    {
    }

    std::string barcode;
    bool weightSuppression;
    bool weightPriced;
    int weight; // grams
    std::string articleName;
    StaticWeightToleranceType weightTolerance;
    bool age;
    bool bypass;
    unsigned count;
    bool lowWeight;
    bool accept;
    unsigned ageLevel;
    // Min/max ranges per POS; WeightDatabaseLogic can turn these into average/tolerance ranges,
    // and an inverted range gets tolerance 0.
    std::vector<WeightRangeMinMax> weightRanges;
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
