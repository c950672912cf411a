#pragma once

#include <boost/statechart/state.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/States/CashierModeState.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// Cashier mode over an abuse.
struct AbuseCashierState : boost::statechart::state<AbuseCashierState, CashierModeState>
{
    explicit AbuseCashierState(my_context ctx);
    ~AbuseCashierState() override;
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
