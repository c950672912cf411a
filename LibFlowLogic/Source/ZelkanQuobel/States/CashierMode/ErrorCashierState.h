#pragma once

#include <boost/statechart/state.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/States/CashierModeState.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// Cashier mode over an error.
struct ErrorCashierState : boost::statechart::state<ErrorCashierState, CashierModeState>
{
    explicit ErrorCashierState(my_context ctx);
    ~ErrorCashierState() override;
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
