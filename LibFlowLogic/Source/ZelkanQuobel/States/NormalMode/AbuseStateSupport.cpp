#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/AbuseStateSupport.h"

#include "LibFlowLogic/Source/ZelkanQuobel/Machine.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/StateLog.h"

namespace zarn {
namespace sco {
namespace flowLogic {
namespace abuseStateSupport {

typedef StateMachineImplementation::Machine Machine;

void enterAbuse(Machine& machine, AbuseType type, const char* stateName, const char* typeName)
{
    STATE_LOG(INFO) << "Enter " << stateName << " state";
    STATE_LOG(TRACE) << "Send Abuse(" << typeName << ") message ";
    machine.sendAbuse(type);
    machine.reportSessionState(SessionStateType::ABUSE);
}

void purgeArticles(Machine& machine)
{
    STATE_LOG(TRACE) << "Reset nbrOfAcceptedArticles";
    machine.resetNbrOfAcceptedArticles();
    STATE_LOG(TRACE) << "Force purge of all articles";
    machine.purgeAllArticles();
}

void resumeArticleHandler(Machine& machine)
{
    machine.setArticlesSum(machine.lastStableWeight().weight);
    boost::shared_ptr<SecurityLevelHandlerBase> handler = machine.front().getArticleInterface();
    if (handler)
    {
        handler->resumeEvent();
    }
}

void refuseRequest(const RequestEvent& event, const char* eventName)
{
    STATE_LOG(ERROR) << "Abuse transition (" << eventName << ") set result and stay";
    event.result->setValue(false);
}

} // namespace abuseStateSupport
} // namespace flowLogic
} // namespace sco
} // namespace zarn
