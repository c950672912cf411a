#pragma once

#include <boost/statechart/state.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/FlowState.h"

namespace zarn {
namespace sco {
namespace flowLogic {

struct ReadyState;

// The open session; its inner states judge the scanned articles and the weights.
struct SessionState : boost::statechart::state<SessionState, FlowState, ReadyState>
{
    explicit SessionState(my_context ctx);
    ~SessionState() override;
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
