#pragma once

#include <boost/statechart/state.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/SessionState.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// The session waits for scans and weights.
struct ReadyState : boost::statechart::state<ReadyState, SessionState>
{
    explicit ReadyState(my_context ctx);
    ~ReadyState() override;
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
