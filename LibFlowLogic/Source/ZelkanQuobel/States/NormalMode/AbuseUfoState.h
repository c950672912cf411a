#pragma once

#include <boost/statechart/state.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalModeState.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// Abuse: an unidentified object.
struct AbuseUfoState : boost::statechart::state<AbuseUfoState, NormalModeState>
{
    explicit AbuseUfoState(my_context ctx);
    ~AbuseUfoState() override;
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
