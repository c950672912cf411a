#pragma once

#include <boost/statechart/state.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/Session/MovingState.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// The article has passed the light curtain.
struct PassedState : boost::statechart::state<PassedState, MovingState>
{
    explicit PassedState(my_context ctx);
    ~PassedState() override;
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
