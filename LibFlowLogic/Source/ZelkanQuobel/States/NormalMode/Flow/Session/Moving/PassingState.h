#pragma once

#include <boost/statechart/state.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/Session/MovingState.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// The article passes the light curtain.
struct PassingState : boost::statechart::state<PassingState, MovingState>
{
    explicit PassingState(my_context ctx);
    ~PassingState() override;
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
