#pragma once

#include <boost/statechart/state.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalModeState.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// Abuse: the light curtain stayed blocked.
struct AbuseJamState : boost::statechart::state<AbuseJamState, NormalModeState>
{
    explicit AbuseJamState(my_context ctx);
    ~AbuseJamState() override;
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
