#pragma once

#include <memory>

#include <boost/mpl/list.hpp>
#include <boost/statechart/custom_reaction.hpp>
#include <boost/statechart/state.hpp>

#include "LibExitLogic/Source/StateMachine/GuardedTimer.h"
#include "LibExitLogic/Source/StateMachine/States/ArticleState.h"

namespace zarn {
namespace sco {
namespace exitLogic {

// Article mode: one partial run; a further run request restarts it.
struct ArticlePartialRunState : boost::statechart::state<ArticlePartialRunState, ArticleState>
{
    typedef boost::mpl::list<boost::statechart::custom_reaction<RunExitEvent>,
                             boost::statechart::custom_reaction<EnterTransportEvent>,
                             boost::statechart::custom_reaction<TimerEvent>,
                             boost::statechart::custom_reaction<StopExitEvent>>
        reactions;

    explicit ArticlePartialRunState(my_context context);
    ~ArticlePartialRunState();

    boost::statechart::result react(const RunExitEvent& event);
    boost::statechart::result react(const EnterTransportEvent& event);
    boost::statechart::result react(const TimerEvent& event);
    // Ends the run: to the idle state, belt stopped.
    boost::statechart::result react(const StopExitEvent& event);

private:
    void armTimer(const boost::posix_time::time_duration& duration);

    std::shared_ptr<TimerGuard> m_guard;
    GuardedTimer m_timer;
};

} // namespace exitLogic
} // namespace sco
} // namespace zarn
