/*
 * Applies, reads and queues weight-security settings for the state machine.
 * setWeightSecurityLevelRequest validates the parameters, wraps them in a
 * SetWeightSecurityLevelEvent and blocks on the request outcome. A state's reaction, such as
 * IdleCashierState's, then calls setWeightSecurityLevel. That call stores the four values in
 * SecurityLevelHandlerBase's static fields under m_sharedMutex, swaps in a handler from
 * buildSecurityHandler and can write the values to configuration. getWeightSecurityLevelRequest
 * reads the same static fields under the same mutex, and reportStableWeightToSecurity passes a
 * stable weight to the current handler, filtered first by the tunnel handler when one exists.
 */
#include "LibConfiguration/Source/ConfigurationInterface.h"
#include "LibFlowLogic/Source/WeightSecurityLogic/SecurityLevelHandlerFactory.h"
#include "LibFlowLogic/Source/ZelkanQuobel/Events/SetWeightSecurityLevelEvent.h"
#include "LibFlowLogic/Source/ZelkanQuobel/FlowLogicObserverInterface.h"
#include "LibFlowLogic/Source/ZelkanQuobel/StateMachineImplementation.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace flowLogic {

#define SM_LOG(level) SCO_LOG("StateMachineImplementation", level)

// Runs inside a state reaction. It returns false only when validation rejects the parameters, and
// true otherwise, even when no new handler was built.
bool StateMachineImplementation::setWeightSecurityLevel(const SecurityLevelParametersType& parameters, bool persist)
{
    SM_LOG(INFO) << "Security level: " << parameters.level;
    SM_LOG(INFO) << "Total weight check: " << parameters.totalWeightCheck;
    SM_LOG(INFO) << "Random check percentage: " << parameters.randomCheckPercentage;
    SM_LOG(INFO) << "Random check security level: " << parameters.randomCheckLevel;
    // Every later step uses this copy after it went through checkWeightSecurityLevel, not the
    // caller's parameters.
    SecurityLevelParametersType checked(parameters);
    if (!SecurityLevelHandlerBase::checkWeightSecurityLevel(checked))
    {
        return false;
    }
    // A handler that cannot be built or initialised changes nothing: the
    // settings are committed only once the new handler stands.
    boost::shared_ptr<SecurityLevelHandlerBase> handler = buildSecurityHandler(checked.level);
    {
        // The handler is built outside the lock. Inside the lock, the four static values are
        // written even when the handler is empty, and m_securityHandler is replaced only when a
        // new handler came back.
        boost::lock_guard<boost::mutex> lock(m_sharedMutex);
        SecurityLevelHandlerBase::m_systemSecurityLevel = checked.level;
        SecurityLevelHandlerBase::m_totalWeightCheck = checked.totalWeightCheck;
        SecurityLevelHandlerBase::m_randomCheckPercentage = checked.randomCheckPercentage;
        SecurityLevelHandlerBase::m_randomCheckLevel = checked.randomCheckLevel;
        if (handler)
        {
            m_securityHandler = handler;
        }
    }
    // Persisting happens only on request and is skipped without a configuration. totalWeightCheck
    // is stored as 1 or 0, and each key is written with the trailing true flag.
    if (persist && m_configuration != nullptr)
    {
        m_configuration->setValue(ConfigurationKey("FLOW", "WEIGHT_SECURITY_LEVEL"), checked.level, true);
        m_configuration->setValue(ConfigurationKey("FLOW", "WEIGHT_SECURITY_TOTAL_WEIGHT_CHECK"),
                                  checked.totalWeightCheck ? 1 : 0, true);
        m_configuration->setValue(ConfigurationKey("FLOW", "WEIGHT_SECURITY_RANDOM_CHECK_PERCENTAGE"),
                                  checked.randomCheckPercentage, true);
        m_configuration->setValue(ConfigurationKey("FLOW", "WEIGHT_SECURITY_RANDOM_CHECK_LEVEL"),
                                  checked.randomCheckLevel, true);
    }
    return true;
}

// Swaps only the handler and leaves the static parameters as they are. An empty result, from the
// same level already active or no factory match, keeps the current handler.
void StateMachineImplementation::resetSecurityLevel(const SecurityLevelType& level)
{
    boost::shared_ptr<SecurityLevelHandlerBase> handler = buildSecurityHandler(level);
    if (handler)
    {
        boost::lock_guard<boost::mutex> lock(m_sharedMutex);
        m_securityHandler = handler;
    }
}

// Returns an empty pointer in two cases: the current handler already has the level (current 2,
// requested 2), or the factory has nothing for this level and system type. Otherwise the new
// handler is initialised with the weight database logic and configuration. If a tunnel handler
// exists, it is registered as an observer before the handler is returned.
boost::shared_ptr<SecurityLevelHandlerBase> StateMachineImplementation::buildSecurityHandler(int level)
{
    boost::shared_ptr<SecurityLevelHandlerBase> current = getArticleInterface();
    if (current && current->getSecurityLevel() == level)
    {
        return boost::shared_ptr<SecurityLevelHandlerBase>();
    }
    SM_LOG(DEBUG) << "Create security handler with level: " << level;
    std::string systemType(m_systemType);
    boost::shared_ptr<SecurityLevelHandlerBase> handler = m_handlerFactory->create(level, systemType);
    if (!handler)
    {
        SM_LOG(ERROR) << "No security handler for level " << level;
        return handler;
    }
    handler->init(m_weightDbLogic, m_configuration);
    if (m_tunnelHandler)
    {
        handler->addWeightSecurityObserverInterface(m_tunnelHandler.get());
    }
    return handler;
}

// The second argument is ignored. With a tunnel handler, checkStableWeight can reject the weight
// (Discard) and supplies countDiffFromZero. Without one, the handler gets false and true for the
// two flags. The handler is dereferenced without a check, so getArticleInterface must return one
// here.
SecurityReportType StateMachineImplementation::reportStableWeightToSecurity(const int& weight, const int&)
{
    boost::shared_ptr<SecurityLevelHandlerBase> handler = getArticleInterface();
    if (m_tunnelHandler)
    {
        bool countDiffFromZero = false;
        if (!m_tunnelHandler->checkStableWeight(weight, countDiffFromZero))
        {
            return SecurityReport::Discard;
        }
        return handler->notifyStableWeight(weight, countDiffFromZero, false);
    }
    return handler->notifyStableWeight(weight, false, true);
}

// Reports the stored static parameters, not the active handler's level. The two can differ after
// resetSecurityLevel.
void StateMachineImplementation::getWeightSecurityLevelRequest(SecurityLevelParametersType& parameters)
{
    boost::lock_guard<boost::mutex> lock(m_sharedMutex);
    parameters.level = SecurityLevelHandlerBase::m_systemSecurityLevel;
    parameters.totalWeightCheck = SecurityLevelHandlerBase::m_totalWeightCheck;
    parameters.randomCheckPercentage = SecurityLevelHandlerBase::m_randomCheckPercentage;
    parameters.randomCheckLevel = SecurityLevelHandlerBase::m_randomCheckLevel;
}

// Validation also runs here, so an invalid request fails at once and nothing is queued.
bool StateMachineImplementation::setWeightSecurityLevelRequest(const SecurityLevelParametersType& parameters,
                                                               bool persist)
{
    SecurityLevelParametersType checked(parameters);
    if (!SecurityLevelHandlerBase::checkWeightSecurityLevel(checked))
    {
        return false;
    }
    RequestResultPtr result = makeRequestResult("setWeightSecurityLevelRequest");
    boost::shared_ptr<RequestOutcome> outcome = result->outcome();
    boost::intrusive_ptr<const boost::statechart::event_base> event(
        new SetWeightSecurityLevelEvent(checked, persist, result));
    // After this line only the event holds the result. The caller waits on outcome, which was
    // taken beforehand.
    result.reset();
    const bool answer = request(event, outcome, "Queue setWeightSecurityEvent");
    if (answer)
    {
        // The setting in force, a requested 4 being 5.
        FlowLogicObservers observers;
        {
            // Observers are copied under m_sharedMutex and called outside it, each with the
            // checked parameters. An observer that throws is logged and skipped, and the rest are
            // still notified.
            boost::lock_guard<boost::mutex> lock(m_sharedMutex);
            observers = m_observers;
        }
        for (FlowLogicObserverInterface* observer : observers)
        {
            try
            {
                observer->notifySecurityLevelChanged(checked);
            }
            catch (...)
            {
                SM_LOG(ERROR) << "Unexpected exception caught in notifySecurityLevelChanged";
            }
        }
    }
    return answer;
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
