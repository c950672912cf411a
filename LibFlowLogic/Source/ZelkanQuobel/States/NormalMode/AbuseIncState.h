#pragma once

#include <boost/statechart/state.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalModeState.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// Abuse: weight increase.
struct AbuseIncState : boost::statechart::state<AbuseIncState, NormalModeState>
{
    explicit AbuseIncState(my_context ctx);
    ~AbuseIncState() override;
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
