#pragma once

#include <boost/statechart/state.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/Session/MovingState.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// The article is awaited at the light curtain.
struct WaitingState : boost::statechart::state<WaitingState, MovingState>
{
    explicit WaitingState(my_context ctx);
    ~WaitingState() override;
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
