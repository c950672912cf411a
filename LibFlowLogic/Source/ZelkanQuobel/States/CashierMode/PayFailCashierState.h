#pragma once

#include <boost/statechart/state.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/States/CashierModeState.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// Cashier mode after a failed payment.
struct PayFailCashierState : boost::statechart::state<PayFailCashierState, CashierModeState>
{
    explicit PayFailCashierState(my_context ctx);
    ~PayFailCashierState() override;
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
