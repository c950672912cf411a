#pragma once

#include <boost/statechart/state.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/SessionState.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// The weight does not match the scanned articles.
struct ErrorScanState : boost::statechart::state<ErrorScanState, SessionState>
{
    explicit ErrorScanState(my_context ctx);
    ~ErrorScanState() override;
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
