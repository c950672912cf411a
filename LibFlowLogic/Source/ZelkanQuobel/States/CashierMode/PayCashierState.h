#pragma once

#include <boost/statechart/state.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/States/CashierModeState.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// Cashier mode while paying.
struct PayCashierState : boost::statechart::state<PayCashierState, CashierModeState>
{
    explicit PayCashierState(my_context ctx);
    ~PayCashierState() override;
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
