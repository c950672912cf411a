#pragma once

#include <boost/statechart/state.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/States/CashierModeState.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// Cashier mode without a session.
struct IdleCashierState : boost::statechart::state<IdleCashierState, CashierModeState>
{
    explicit IdleCashierState(my_context ctx);
    ~IdleCashierState() override;
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
