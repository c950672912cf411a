/*
 * Maps a stored session state to a newly allocated request event that shares the caller's result,
 * so a router can post it to reach the matching state. OPEN is the only case that reads the
 * machine: it takes the receipt id that its StartSessionEvent carries. Any other state value gives
 * a null pointer, which the caller has to check before posting.
 */
#include "LibFlowLogic/Source/ZelkanQuobel/States/RoutedSessionEvent.h"

#include "LibFlowLogic/Source/ZelkanQuobel/Events/EndSessionEvent.h"
#include "LibFlowLogic/Source/ZelkanQuobel/Events/LoadEnterEvent.h"
#include "LibFlowLogic/Source/ZelkanQuobel/Events/PayFailEnterEvent.h"
#include "LibFlowLogic/Source/ZelkanQuobel/Events/PaySessionEvent.h"
#include "LibFlowLogic/Source/ZelkanQuobel/Events/StartSessionEvent.h"
#include "LibFlowLogic/Source/ZelkanQuobel/Events/UnloadEnterEvent.h"
#include "LibFlowLogic/Source/ZelkanQuobel/Machine.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// The event made with new is owned by the returned intrusive_ptr, because boost.statechart counts
// references to events through that pointer type.
boost::intrusive_ptr<const boost::statechart::event_base> routedSessionEvent(
    StateMachineImplementation::Machine& machine, SessionStateType state, const RequestResultPtr& result)
{
    switch (state)
    {
    case SessionStateType::CLOSED:
        return new EndSessionEvent(result);
    case SessionStateType::OPEN:
        return new StartSessionEvent(machine.getReceiptId(), result);
    case SessionStateType::PAY:
        return new PaySessionEvent(result);
    case SessionStateType::LOAD:
        return new LoadEnterEvent(result);
    case SessionStateType::UNLOAD:
        return new UnloadEnterEvent(result);
    case SessionStateType::PAYFAIL:
        return new PayFailEnterEvent(result);
    default:
        // A state that is not listed gives no event rather than a wrong one, so nothing is posted
        // for it.
        return nullptr;
    }
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
