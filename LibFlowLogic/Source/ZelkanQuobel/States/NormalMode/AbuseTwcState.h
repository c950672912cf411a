#pragma once

#include <boost/statechart/state.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalModeState.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// Abuse: the total weight check failed.
struct AbuseTwcState : boost::statechart::state<AbuseTwcState, NormalModeState>
{
    explicit AbuseTwcState(my_context ctx);
    ~AbuseTwcState() override;
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
