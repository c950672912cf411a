#pragma once

#include <boost/statechart/state.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalModeState.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// Abuse: an article passed unscanned.
struct AbuseUclState : boost::statechart::state<AbuseUclState, NormalModeState>
{
    explicit AbuseUclState(my_context ctx);
    ~AbuseUclState() override;
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
