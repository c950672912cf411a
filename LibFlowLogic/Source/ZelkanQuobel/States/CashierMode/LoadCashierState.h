#pragma once

#include <boost/statechart/state.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/States/CashierModeState.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// Cashier mode during a load session.
struct LoadCashierState : boost::statechart::state<LoadCashierState, CashierModeState>
{
    explicit LoadCashierState(my_context ctx);
    ~LoadCashierState() override;
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
