/*
 * Defines the error state's constructor and destructor, which only log entry and exit at trace
 * level. The state declares no reactions of its own.
 */
#include "LibFlowLogic/Source/ZelkanQuobel/States/CashierMode/ErrorCashierState.h"

#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace flowLogic {

ErrorCashierState::ErrorCashierState(my_context ctx) : my_base(ctx)
{
    SCO_LOG("StateMachineImplementation", TRACE) << "Enter Error Cashier state";
}

ErrorCashierState::~ErrorCashierState()
{
    SCO_LOG("StateMachineImplementation", TRACE) << "Exit Error Cashier state";
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
