#pragma once

#include <boost/statechart/state.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/SessionState.h"

namespace zarn {
namespace sco {
namespace flowLogic {

struct WaitingState;

// The belt carries an article (Quobel model).
struct MovingState : boost::statechart::state<MovingState, SessionState, WaitingState>
{
    explicit MovingState(my_context ctx);
    ~MovingState() override;
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
