#pragma once

#include <boost/statechart/state.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/FlowState.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// Weight was taken away.
struct ErrorAwayState : boost::statechart::state<ErrorAwayState, FlowState>
{
    explicit ErrorAwayState(my_context ctx);
    ~ErrorAwayState() override;
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
