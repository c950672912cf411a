#pragma once

#include <boost/statechart/state.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/States/CashierModeState.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// Cashier mode with an open session.
struct SessionCashierState : boost::statechart::state<SessionCashierState, CashierModeState>
{
    explicit SessionCashierState(my_context ctx);
    ~SessionCashierState() override;
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
