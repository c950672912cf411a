#pragma once

#include <boost/statechart/state.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/FlowState.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// A load session of the payment link.
struct LoadState : boost::statechart::state<LoadState, FlowState>
{
    explicit LoadState(my_context ctx);
    ~LoadState() override;
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
