#pragma once

#include <boost/statechart/state.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/States/CashierModeState.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// Cashier mode during an unload session.
struct UnloadCashierState : boost::statechart::state<UnloadCashierState, CashierModeState>
{
    explicit UnloadCashierState(my_context ctx);
    ~UnloadCashierState() override;
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
