#pragma once

#include <boost/statechart/state.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/States/CashierModeState.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// Routes cashier mode to the state of the session underneath.
struct RouterCashierState : boost::statechart::state<RouterCashierState, CashierModeState>
{
    explicit RouterCashierState(my_context ctx);
    ~RouterCashierState() override;
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
