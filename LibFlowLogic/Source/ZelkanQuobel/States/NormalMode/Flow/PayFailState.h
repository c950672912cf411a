#pragma once

#include <boost/statechart/state.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/FlowState.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// The payment failed.
struct PayFailState : boost::statechart::state<PayFailState, FlowState>
{
    explicit PayFailState(my_context ctx);
    ~PayFailState() override;
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
