#pragma once

#include <boost/statechart/state.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/SessionState.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// The scale weight is unstable during the session.
struct ErrorTouchState : boost::statechart::state<ErrorTouchState, SessionState>
{
    explicit ErrorTouchState(my_context ctx);
    ~ErrorTouchState() override;
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
