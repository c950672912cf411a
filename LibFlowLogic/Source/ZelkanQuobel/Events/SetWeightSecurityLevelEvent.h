/*
 * Event that carries a set of weight security parameters and a persist flag into the state
 * machine; whichever state takes it answers through the RequestEvent's result.
 */
#pragma once


#include <boost/statechart/event.hpp>

#include "LibFlowLogic/Source/WeightSecurityLogic/SecurityLevelParametersType.h"
#include "LibFlowLogic/Source/ZelkanQuobel/RequestResult.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// Request: change the weight security setting (already range-checked).
struct SetWeightSecurityLevelEvent : boost::statechart::event<SetWeightSecurityLevelEvent>, RequestEvent
{
    SetWeightSecurityLevelEvent(const SecurityLevelParametersType& parameters, bool persist,
                                const RequestResultPtr& result)
        : RequestEvent(result), parameters(parameters), persist(persist)
    {
    }

    // Held by value, so the event stays valid after the caller's own parameters object is gone.
    SecurityLevelParametersType parameters;
    bool persist;
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
