/*
 * Holds the belt at rest in transportation mode. Entry stops the belt, posts IdleEvent(true) and
 * posts again any EnterArticleEvent remembered during the last run; exit posts IdleEvent(false).
 * Run requests the machine accepts start TransportCompleteRunState, and an EnterArticleEvent
 * leaves for ArticleState.
 */
#include "LibExitLogic/Source/StateMachine/States/TransportIdleState.h"

#include "LibExitLogic/Source/StateMachine/States/ArticleIdleState.h"
#include "LibExitLogic/Source/StateMachine/States/ArticleState.h"
#include "LibExitLogic/Source/StateMachine/States/TransportCompleteRunState.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace exitLogic {

namespace sc = boost::statechart;

TransportIdleState::TransportIdleState(my_context context) : my_base(context)
{
    StateMachine& machine = outermost_context();
    SCO_LOG("ExitLogic", TRACE) << "Enter state TransportIdleState, post IdleEvent" << ", BeltId:"
                                << machine.getBeltName();
    machine.stopBelt();
    // OuterState reacts to IdleEvent.
    post_event(IdleEvent(true));
    if (machine.getEnterArticle())
    {
        // A posted event is queued until this transition finishes; then this state's own
        // EnterArticleEvent reaction moves to ArticleState.
        post_event(EnterArticleEvent());
        SCO_LOG("ExitLogic", TRACE) << "Leave state TransportIdleState since EnterArticle received, post EnterArticleEvent"
                                    << ", BeltId:" << machine.getBeltName();
    }
    // Cleared on every entry, so a remembered request is posted only once.
    machine.setEnterArticle(false);
}

TransportIdleState::~TransportIdleState()
{
    SCO_LOG("ExitLogic", TRACE) << "Leave state TransportIdleState, post IdleEvent" << ", BeltId:"
                                << outermost_context().getBeltName();
    // Posted on every exit, whether to a run or to article mode.
    post_event(IdleEvent(false));
}

sc::result TransportIdleState::react(const RunExitEvent& event)
{
    StateMachine& machine = outermost_context();
    // A refused request leaves the belt stopped and the state unchanged.
    if (!machine.actOnRun(event))
    {
        return discard_event();
    }
    SCO_LOG("ExitLogic", TRACE) << "RunExit Goto TransportCompleteRunState" << ", BeltId:" << machine.getBeltName();
    return transit<TransportCompleteRunState>();
}

sc::result TransportIdleState::react(const InternalRunExitEvent& event)
{
    StateMachine& machine = outermost_context();
    // An internal run carries only its stop generation, which is checked in place of the event.
    if (!machine.actOnRun(event.stopGeneration))
    {
        return discard_event();
    }
    SCO_LOG("ExitLogic", TRACE) << "Internal run exit; Goto TransportCompleteRunState" << ", BeltId:"
                                << machine.getBeltName();
    return transit<TransportCompleteRunState>();
}

sc::result TransportIdleState::react(const EnterArticleEvent&)
{
    SCO_LOG("ExitLogic", TRACE) << "EnterArticleEvent mode" << ", BeltId:" << outermost_context().getBeltName();
    return transit<ArticleState>();
}

} // namespace exitLogic
} // namespace sco
} // namespace zarn
