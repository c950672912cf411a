#pragma once

#include <boost/statechart/state.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalModeState.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// The scale is overloaded.
struct ErrorOverloadState : boost::statechart::state<ErrorOverloadState, NormalModeState>
{
    explicit ErrorOverloadState(my_context ctx);
    ~ErrorOverloadState() override;
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
