/*
 * Declares the outermost state of the flow machine: it sits directly under
 * StateMachineImplementation::Machine, and its initial inner state is NormalModeState. Its
 * reaction list names 24 custom reactions and declares one react overload for each.
 * Boost.statechart calls these only for events that the inner states forwarded or did not react
 * to. setNegativeResultAndNakReason is the shared refusal path for requests whose answer must
 * carry an error reason.
 */
#pragma once

#include <boost/mpl/vector/vector30.hpp>
#include <boost/statechart/custom_reaction.hpp>
#include <boost/statechart/state.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/Events.h"
#include "LibFlowLogic/Source/ZelkanQuobel/Machine.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// A forward declaration is enough here, because boost.statechart accepts an incomplete type as the
// initial inner state. NormalModeState.h includes this header, so a full include would be
// circular.
struct NormalModeState;

// The outermost state: it answers every request no inner state took, almost
// always with a refusal, and drops the notifications nobody wanted.
struct OuterState : boost::statechart::state<OuterState, StateMachineImplementation::Machine, NormalModeState>
{
    // vector24 from vector30.hpp is used because boost::mpl::list holds at most 20 types by
    // default. A new reaction needs the next vectorN, with N equal to the number of entries.
    typedef boost::mpl::vector24<
        boost::statechart::custom_reaction<SetWeightSecurityLevelEvent>,
        boost::statechart::custom_reaction<StartSessionEvent>,
        boost::statechart::custom_reaction<PaySessionEvent>,
        boost::statechart::custom_reaction<AbortPaySessionEvent>,
        boost::statechart::custom_reaction<EndSessionEvent>,
        boost::statechart::custom_reaction<CashierEnterEvent>,
        boost::statechart::custom_reaction<CashierEndEvent>,
        boost::statechart::custom_reaction<StableWeightEvent>,
        boost::statechart::custom_reaction<UnstableWeightEvent>,
        boost::statechart::custom_reaction<ValidArticleEvent>,
        boost::statechart::custom_reaction<NonBarcodedEvent>,
        boost::statechart::custom_reaction<AttendantWeightAcceptedEvent>,
        boost::statechart::custom_reaction<LoadEnterEvent>,
        boost::statechart::custom_reaction<LoadEndEvent>,
        boost::statechart::custom_reaction<UnloadEnterEvent>,
        boost::statechart::custom_reaction<UnloadEndEvent>,
        boost::statechart::custom_reaction<LightCurtainEnterEvent>,
        boost::statechart::custom_reaction<LightCurtainLeaveEvent>,
        boost::statechart::custom_reaction<LightCurtainDetailsEvent>,
        boost::statechart::custom_reaction<PayFailEnterEvent>,
        boost::statechart::custom_reaction<PayFailResumeToClosedEvent>,
        boost::statechart::custom_reaction<RemoveArticle>,
        boost::statechart::custom_reaction<AbuseTotalWeightCheckEvent>,
        boost::statechart::custom_reaction<SynchronizationEvent>>
        reactions;

    // The constructor runs on every entry into the outer state, and it sets FlowState::startup.
    explicit OuterState(my_context ctx);
    ~OuterState() override;

    // Each overload must be matched by an entry in the reactions list; without that entry
    // boost.statechart never calls it.
    boost::statechart::result react(const SetWeightSecurityLevelEvent& event);
    boost::statechart::result react(const StartSessionEvent& event);
    boost::statechart::result react(const PaySessionEvent& event);
    boost::statechart::result react(const AbortPaySessionEvent& event);
    boost::statechart::result react(const EndSessionEvent& event);
    boost::statechart::result react(const CashierEnterEvent& event);
    boost::statechart::result react(const CashierEndEvent& event);
    boost::statechart::result react(const StableWeightEvent& event);
    boost::statechart::result react(const UnstableWeightEvent& event);
    boost::statechart::result react(const ValidArticleEvent& event);
    boost::statechart::result react(const NonBarcodedEvent& event);
    boost::statechart::result react(const AttendantWeightAcceptedEvent& event);
    boost::statechart::result react(const LoadEnterEvent& event);
    boost::statechart::result react(const LoadEndEvent& event);
    boost::statechart::result react(const UnloadEnterEvent& event);
    boost::statechart::result react(const UnloadEndEvent& event);
    boost::statechart::result react(const LightCurtainEnterEvent& event);
    boost::statechart::result react(const LightCurtainLeaveEvent& event);
    boost::statechart::result react(const LightCurtainDetailsEvent& event);
    boost::statechart::result react(const PayFailEnterEvent& event);
    boost::statechart::result react(const PayFailResumeToClosedEvent& event);
    boost::statechart::result react(const RemoveArticle& event);
    boost::statechart::result react(const AbuseTotalWeightCheckEvent& event);
    boost::statechart::result react(const SynchronizationEvent& event);

    // Files extended error 201 for the request and refuses it.
    boost::statechart::result setNegativeResultAndNakReason(const RequestResultPtr& result);
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
