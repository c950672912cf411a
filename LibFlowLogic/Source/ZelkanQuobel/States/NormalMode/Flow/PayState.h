#pragma once

#include <boost/statechart/state.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/FlowState.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// The customer pays.
struct PayState : boost::statechart::state<PayState, FlowState>
{
    explicit PayState(my_context ctx);
    ~PayState() override;
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
