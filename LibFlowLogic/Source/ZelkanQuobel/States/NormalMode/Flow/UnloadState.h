#pragma once

#include <boost/statechart/state.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/FlowState.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// An unload session of the payment link.
struct UnloadState : boost::statechart::state<UnloadState, FlowState>
{
    explicit UnloadState(my_context ctx);
    ~UnloadState() override;
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
