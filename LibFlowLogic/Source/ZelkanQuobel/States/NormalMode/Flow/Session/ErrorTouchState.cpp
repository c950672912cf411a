/*
 * Handles a touch error inside a session. Entering stops the entry belt, records and sends the
 * TOUCH error and reports the session as in error. While the state lasts, article validation and
 * payment requests are refused with a false result. A resume, or a settled weight that is first
 * handed to repost, leads back to ReadyState.
 */
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/Session/ErrorTouchState.h"

#include "LibFlowLogic/Source/ZelkanQuobel/Machine.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/Session/ReadyState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/StateLog.h"

namespace zarn {
namespace sco {
namespace flowLogic {

typedef StateMachineImplementation::Machine Machine;

ErrorTouchState::ErrorTouchState(my_context ctx) : my_base(ctx)
{
    Machine& machine = context<Machine>();
    STATE_LOG(INFO) << "Enter ErrorTouch state";
    STATE_LOG(TRACE) << "Stop entry belt";
    machine.stopEntry();
    STATE_LOG(TRACE) << "Send Error(TOUCH) message";
    machine.setErrorType(ErrorType::TOUCH);
    machine.sendError(ErrorType::TOUCH);
    machine.reportSessionState(SessionStateType::ERROR);
    // The reload of the articles timeout happens only when isZelkan() holds; other machines skip
    // it on entry.
    if (machine.isZelkan())
    {
        STATE_LOG(TRACE) << "Request reload of scanned articles timeout";
        machine.reloadArticlesTimeout();
    }
}

ErrorTouchState::~ErrorTouchState()
{
    STATE_LOG(TRACE) << "Exit ErrorTouch state";
}

boost::statechart::result ErrorTouchState::react(const ResumeEvent&)
{
    STATE_LOG(TRACE) << "Resume, transition to Ready state";
    return transit<ReadyState>();
}

boost::statechart::result ErrorTouchState::react(const ValidArticleEvent& event)
{
    STATE_LOG(ERROR) << "Flow transition (ValidArticleEvent) set result and stay in Flow state";
    // The caller reads the outcome through event.result, where false refuses the article while the
    // error lasts; discarding keeps the event from the outer states.
    event.result->setValue(false);
    return discard_event();
}

boost::statechart::result ErrorTouchState::react(const StableWeightEvent& event)
{
    STATE_LOG(TRACE) << "New stable weight, transition to Ready state";
    STATE_LOG(TRACE) << "Re-post updated weight event";
    // The weight goes to repost before the transit instead of being consumed here, and
    // sendAutoResume is issued without waiting for a ResumeEvent.
    context<Machine>().repost(*this, event);
    STATE_LOG(TRACE) << "Send AutoResume message";
    context<Machine>().sendAutoResume();
    return transit<ReadyState>();
}

boost::statechart::result ErrorTouchState::react(const PaySessionEvent& event)
{
    STATE_LOG(ERROR) << "PaySessionEvent invalid in ErrorTouchState, set result and stay";
    event.result->setValue(false);
    return discard_event();
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
