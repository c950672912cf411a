#pragma once

#include <boost/statechart/state.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/FlowState.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// An unexpected weight increase.
struct ErrorIncState : boost::statechart::state<ErrorIncState, FlowState>
{
    explicit ErrorIncState(my_context ctx);
    ~ErrorIncState() override;
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
