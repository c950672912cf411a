#pragma once

#include "LibFlowLogic/Source/ZelkanQuobel/AbuseType.h"
#include "LibFlowLogic/Source/ZelkanQuobel/RequestResult.h"
#include "LibFlowLogic/Source/ZelkanQuobel/StateMachineImplementation.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// Steps the abuse states of the normal mode share.
namespace abuseStateSupport {

// Logs the entry, sends the abuse message and reports the abuse session state.
void enterAbuse(StateMachineImplementation::Machine& machine, AbuseType type, const char* stateName,
                const char* typeName);

// Resets the accepted article count and purges all articles (on leaving the abuse).
void purgeArticles(StateMachineImplementation::Machine& machine);

// Takes the last stable weight as the articles sum and resumes the front article handler.
void resumeArticleHandler(StateMachineImplementation::Machine& machine);

// Logs the refusal of a request made during the abuse and answers it with false.
void refuseRequest(const RequestEvent& event, const char* eventName);

} // namespace abuseStateSupport

} // namespace flowLogic
} // namespace sco
} // namespace zarn
