/*
 * Implements the flow machine's own operations on top of its front, StateMachineImplementation.
 * Most settings and flags read or write a front field, and the reports fan out to the front's
 * observers, exit logic, tunnel handler, statistics, scale and security handler. Every outside
 * event passes through process_event_impl, which renews the re-post budget, revives a terminated
 * machine, refuses a request whose processing threw and enters the states again. Calls the front
 * queues as SchedulerCallEvent run in unconsumed_event. The constructor and destructor set and
 * clear the front's m_machine around the machine's lifetime.
 */
#include "LibFlowLogic/Source/ZelkanQuobel/Machine.h"

#include <boost/core/demangle.hpp>

#include "LibExitLogic/Source/ExitLogicControlInterface.h"
#include "LibFlowLogic/Source/ZelkanQuobel/FlowLogicObserverInterface.h"
#include "LibFlowLogic/Source/ZelkanQuobel/FlowTimerService.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/RouterNormalState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/FlowState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalModeState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/OuterState.h"
#include "LibInterfaces/Source/ScoStatisticsInterface.h"
#include "LibLogger/Source/Logger.h"
#include "LibScale/Source/ScaleInterface.h"
#include "LibWeightDatabase/Source/WeightDatabaseControlInterface.h"

namespace zarn {
namespace sco {
namespace flowLogic {

#define SM_LOG(level) SCO_LOG("StateMachineImplementation", level)

typedef StateMachineImplementation::Machine Machine;

// Registers itself with the front, so the front can reach the machine through m_machine.
Machine::Machine(my_context ctx, StateMachineImplementation* front)
    : my_base(ctx), m_front(front), m_reposts(0), m_repostDropLogged(false)
{
    m_front->m_machine = this;
}

// The states leave while the machine is still whole: their exit actions reach
// it as their context.
Machine::~Machine()
{
    // terminate() runs the exit actions of every active state, and any of them may throw. A
    // destructor must not let that escape, so the exception is only logged.
    try
    {
        terminate();
    }
    catch (...)
    {
        SM_LOG(ERROR) << "Unexpected exception caught in StateMachineImplementation::Machine destructor";
    }
    // Cleared after terminate(), so the front is never left pointing at a destroyed machine.
    m_front->m_machine = nullptr;
}

bool Machine::getZelkanOccupied() const
{
    return m_front->m_zelkanOccupied;
}

void Machine::unconsumed_event(const boost::statechart::event_base& event)
{
    // Only scheduler calls are acted on; any other event that no state took is dropped without a
    // log. The result is set to true only after the call returns. A call that throws leaves the
    // result unset, and process_event_impl then answers it with false, since SchedulerCallEvent is
    // a RequestEvent.
    const SchedulerCallEvent* call = dynamic_cast<const SchedulerCallEvent*>(&event);
    if (call != nullptr)
    {
        call->call(*this);
        call->result->setValue(true);
    }
}

namespace {

std::string shortTypeName(const std::type_info& type)
{
    // Demangles the name and keeps what follows the last "::", so a::b::ReadyState logs as
    // ReadyState. A name without "::" stays whole.
    std::string name = boost::core::demangle(type.name());
    const std::string::size_type colon = name.rfind("::");
    return colon == std::string::npos ? name : name.substr(colon + 2);
}

} // namespace

void Machine::repost(const std::type_info& state, const boost::statechart::event_base& event)
{
    // Example: the first 16 re-posts after an outside event pass and raise m_reposts to 16. The
    // 17th and every later one are dropped, and only the 17th logs, because m_repostDropLogged
    // stays set until process_event_impl or initiateAgain clears it.
    if (m_reposts >= maxRepostsPerOutsideEvent)
    {
        if (!m_repostDropLogged)
        {
            m_repostDropLogged = true;
            SM_LOG(ERROR) << "Dropped " << shortTypeName(typeid(event)) << " re-posted in " << shortTypeName(state)
                          << ": more than " << maxRepostsPerOutsideEvent << " events re-posted since the last "
                          << "outside event";
        }
        return;
    }
    ++m_reposts;
    // post_event queues onto the machine's own queue, which the base works off before
    // process_event returns. Re-posted events therefore run inside the current outside event.
    post_event(event);
}

void Machine::process_event_impl(const boost::statechart::event_base& event)
{
    // Each event the scheduler hands in is an outside event and starts a fresh re-post budget.
    m_reposts = 0;
    m_repostDropLogged = false;
    // A machine left terminated by a failed re-entry tries again first.
    if (terminated() && !m_front->m_stopping)
    {
        initiateAgain();
    }
    try
    {
        // Calls state_machine's process_event directly. With the null translator, an exception
        // from a reaction leaves the call and is caught below.
        typedef boost::statechart::state_machine<Machine, OuterState, std::allocator<boost::statechart::none>,
                                                 boost::statechart::null_exception_translator>
            MachineBase;
        static_cast<MachineBase&>(*this).process_event(event);
        // A normal return skips everything below; that part runs only after a caught exception.
        return;
    }
    catch (const std::exception& e)
    {
        SM_LOG(ERROR) << "Unexpected exception caught in StateMachineImplementation event processing " << e.what();
    }
    catch (...)
    {
        SM_LOG(ERROR) << "Unexpected exception caught in StateMachineImplementation event processing";
    }
    // A request whose result is still open is refused with false, so it always gets an answer even
    // though its processing threw.
    const RequestEvent* request = dynamic_cast<const RequestEvent*>(&event);
    // A request answered before its transition failed keeps that answer.
    if (request != nullptr && request->result && !request->result->isSet())
    {
        request->result->setValue(false);
    }
    // If the exception terminated the machine, it is entered again at once. While the front is
    // stopping, it stays terminated.
    if (terminated() && !m_front->m_stopping)
    {
        initiateAgain();
    }
}

bool Machine::initiateAgain()
{
    // initiate() may post events, so it also starts from a fresh re-post budget.
    m_reposts = 0;
    m_repostDropLogged = false;
    try
    {
        // Logged at ERROR on every attempt, whether or not the attempt succeeds.
        SM_LOG(ERROR) << "State machine terminated, initiating it again";
        typedef boost::statechart::state_machine<Machine, OuterState, std::allocator<boost::statechart::none>,
                                                 boost::statechart::null_exception_translator>
            MachineBase;
        // Enters OuterState and its initial substates. If this throws, the machine stays
        // terminated, false is returned, and the next outside event tries again.
        static_cast<MachineBase&>(*this).initiate();
        return true;
    }
    catch (const std::exception& e)
    {
        SM_LOG(ERROR) << "Unexpected exception caught in StateMachineImplementation initiate " << e.what();
    }
    catch (...)
    {
        SM_LOG(ERROR) << "Unexpected exception caught in StateMachineImplementation initiate";
    }
    return false;
}

// Settings

bool Machine::getCashierAutoResume() { return m_front->m_cashierAutoResume; }
// Settings take no lock: they read front fields or forward to the front, and the two setters pass
// their values straight through.
int Machine::getStableWeightRange() { return m_front->getStableWeightRange(); }
void Machine::setStableWeightRange(int range) { m_front->setStableWeightRange(range); }
bool Machine::getUCLIncInPassingState() { return m_front->getUCLIncInPassingState(); }
int Machine::getAbuseIncThresholdWeight() { return m_front->getAbuseIncThresholdWeight(); }
int Machine::getErrorIncBagThresholdWeight() { return m_front->getErrorIncBagThresholdWeight(); }
int Machine::getArticleRegistrationThreshold() { return m_front->getArticleRegistrationThreshold(); }
int Machine::getLowWeightMaxWeightConfig() { return m_front->m_lowWeightMaxWeightConfig; }
int Machine::getLowWeightModeMinWeight() { return m_front->m_lowWeightModeMinWeight; }
int Machine::getLowWeightOwnBagWeightConfig() { return m_front->m_lowWeightOwnBagWeight; }
int Machine::getLowWeightTimeoutInPayConfig() { return m_front->m_lowWeightTimeoutInPayConfig; }
bool Machine::getHalvekActive() { return m_front->getHalvekActive(); }
bool Machine::getAbuseIncOnWeightDecInPay() { return m_front->getAbuseIncOnWeightDecInPay(); }
bool Machine::getErrorIncOnWeightIncInPay() { return m_front->getErrorIncOnWeightIncInPay(); }
bool Machine::getErrorAwayInPay() { return m_front->getErrorAwayInPay(); }
int Machine::getUfoThresholdHeight() { return m_front->getUfoThresholdHeight(); }
int Machine::getUfoThresholdArea() { return m_front->getUfoThresholdArea(); }
bool Machine::getRemoteAcceptWeigth() { return m_front->m_remoteAcceptWeight; }
bool Machine::getZKTareOnNegativeWeightInClosed() { return m_front->m_zkTareOnNegativeWeightInClosed; }
bool Machine::getQBTareOnNegativeWeightInClosed() { return m_front->m_qbTareOnNegativeWeightInClosed; }
bool Machine::getAllowStartSessionOnNegativeWeight() { return m_front->m_allowStartSessionOnNegativeWeight; }
bool Machine::getZKErrorINCInOccupied() { return m_front->m_zkErrorIncInOccupied; }
bool Machine::getZKAllowNonBarcodedMode() { return m_front->m_zkAllowNonBarcodedMode; }
StopEntryBeltFilterParams Machine::getStopEntyBeltFilterParams() { return m_front->getStopEntyBeltFilterParams(); }
void Machine::setStopEntyBeltFilterParams(const StopEntryBeltFilterParams& params)
{
    m_front->setStopEntyBeltFilterParams(params);
}
bool Machine::getAllowMultiScanWithUnknownArticlesEnabled() { return m_front->m_allowMultiScanUnknown; }
bool Machine::getAllowMultiScanWithLowWeightArticlesEnabled() { return m_front->m_allowMultiScanLowWeight; }
bool Machine::getAllowMultiScanWithWeightSuppressedArticlesEnabled()
{
    return m_front->m_allowMultiScanWeightSuppressed;
}
int Machine::getLowWeightInfeedBeltWaitMs() { return m_front->m_lowWeightInfeedBeltWaitMs; }
int Machine::getInfeedBeltRuntimeMs() { return m_front->m_infeedBeltRuntimeMs; }

// Flags of the running purchase

SessionStateType Machine::getSessionState(bool stored)
{
    // The session states share the front's m_sharedMutex with the mode, receipt id and changing
    // weight. stored selects the state last kept by setStoredSessionState; otherwise the last
    // state reported is returned.
    boost::lock_guard<boost::mutex> lock(m_front->m_sharedMutex);
    return stored ? m_front->m_storedSessionState : m_front->m_currentSessionState;
}

bool Machine::reportSessionState(SessionStateType state)
{
    // Observers and the security handler hear every report, repeated or not, before the front's
    // states change.
    for (FlowLogicObserverInterface* observer : m_front->m_observers)
    {
        observer->reportSessionState(state);
    }
    boost::shared_ptr<SecurityLevelHandlerBase> securityHandler = handler();
    if (securityHandler)
    {
        securityHandler->notifySessionStateTransition(state);
    }
    // The current state is always updated. The stored state is read under the same lock for the
    // comparison below.
    SessionStateType stored;
    {
        boost::lock_guard<boost::mutex> lock(m_front->m_sharedMutex);
        m_front->m_currentSessionState = state;
        stored = m_front->m_storedSessionState;
    }
    const int value = static_cast<int>(state);
    // Only a state that differs from the stored one and has a value of at most 9 changes the
    // stored state and its side effects. Example: a second OPEN in a row finds the stored state
    // already OPEN and starts no second exit session.
    if (state != stored && value <= 9)
    {
        switch (state)
        {
        case SessionStateType::CLOSED:
            setStoredSessionState(state);
            // On non-ZK systems the exit logic ends the session and is passed true when no article
            // was handled.
            if (!isZelkan() && m_front->m_exitLogic != nullptr)
            {
                m_front->m_exitLogic->endSession(!m_front->m_articleHandled);
            }
            if (m_front->m_weightDatabase != nullptr)
            {
                m_front->m_weightDatabase->closeSession();
            }
            break;
        case SessionStateType::OPEN:
            // Cleared as the session opens, so the next CLOSED passes this session's own flag to
            // endSession.
            m_front->m_articleHandled = false;
            setStoredSessionState(state);
            if (!isZelkan() && m_front->m_exitLogic != nullptr)
            {
                m_front->m_exitLogic->startSession(getReceiptId());
            }
            break;
        case SessionStateType::PAY:
            // Arms endPurchase, which does nothing until this flag is set.
            m_front->m_purchaseInPay = true;
            setStoredSessionState(state);
            break;
        case SessionStateType::LOAD:
        case SessionStateType::UNLOAD:
        case SessionStateType::PAYFAIL:
            setStoredSessionState(state);
            break;
        // Any other state changes nothing stored.
        default:
            break;
        }
    }
    // Runs for every report, new or not, and the report always returns true.
    m_front->updateLightTower();
    return true;
}

void Machine::endPurchase()
{
    // Only a PAY report sets m_purchaseInPay. A session that never reached pay does nothing here,
    // and neither does a second call.
    if (!m_front->m_purchaseInPay)
    {
        return;
    }
    if (getLowWeightMode())
    {
        // The low-weight mode and its maximum are cleared only if the mode was on; the pending
        // mode is cleared either way.
        setLowWeightMode(false);
        SM_LOG(TRACE) << "Disable LowWeight Mode";
        setLowWeightMaxWeight(0);
    }
    setPendingLowWeightMode(false);
    // No countdown of the sale may outlive it and raise an error afterwards.
    setLowWeightTimeoutInPay(0);
    cancelLowWeightBeltTimer();
    if (!isZelkan())
    {
        SM_LOG(TRACE) << "Clear articles sum";
        // Only non-ZK systems clear the articles sum here.
        setArticlesSum(0);
    }
    resetAgeLogic();
    setErrorIncBagIsUsed(false);
    boost::shared_ptr<SecurityLevelHandlerBase> securityHandler = handler();
    if (securityHandler)
    {
        // The front's level for the next session comes from the handler's random level, read after
        // the handler's reset.
        securityHandler->reset();
        m_front->resetSecurityLevel(securityHandler->getRandomSecurityLevel());
    }
    // Only now: an end retried after a step threw runs every step again.
    m_front->m_purchaseInPay = false;
}

void Machine::setStoredSessionState(SessionStateType state)
{
    boost::lock_guard<boost::mutex> lock(m_front->m_sharedMutex);
    m_front->m_storedSessionState = state;
}

bool Machine::reportMode(ModeType mode)
{
    // Observers are told before the mode is stored, and the lock is held only for the store.
    for (FlowLogicObserverInterface* observer : m_front->m_observers)
    {
        observer->reportMode(mode);
    }
    boost::lock_guard<boost::mutex> lock(m_front->m_sharedMutex);
    m_front->m_mode = mode;
    return true;
}

void Machine::setErrorType(ErrorType type) { m_front->m_errorType = type; }
void Machine::setAttendantAccepted() { m_front->m_attendantAccepted = true; }

bool Machine::takeAttendantAccepted()
{
    // Read and clear: after one true, later calls give false until setAttendantAccepted runs
    // again.
    const bool accepted = m_front->m_attendantAccepted;
    m_front->m_attendantAccepted = false;
    return accepted;
}

bool Machine::getNonBarcodedActive() { return m_front->getNonBarcodedActive(); }
void Machine::setNonBarcodedActive(bool active) { m_front->setNonBarcodedActive(active); }
// Has the same effect as setNonBarcodedActive(false).
void Machine::abortNonBarcoded() { m_front->setNonBarcodedActive(false); }
bool Machine::getLowWeightMode() { return m_front->m_lowWeightMode; }
void Machine::setLowWeightMode(bool on) { m_front->m_lowWeightMode = on; }
bool Machine::getPendingLowWeightMode() { return m_front->m_pendingLowWeightMode; }
void Machine::setPendingLowWeightMode(bool on) { m_front->m_pendingLowWeightMode = on; }
bool Machine::getLowWeightArticleInAction() { return m_front->m_lowWeightArticleInAction; }
void Machine::setLowWeightArticleInAction(bool on) { m_front->m_lowWeightArticleInAction = on; }
int Machine::getLowWeightMaxWeight() { return m_front->m_lowWeightMaxWeight; }
void Machine::setLowWeightMaxWeight(int weight) { m_front->setLowWeightMaxWeight(weight); }
int Machine::getLowWeightModeStartWeight() { return m_front->m_lowWeightModeStartWeight; }
void Machine::setLowWeightModeStartWeight(int weight) { m_front->m_lowWeightModeStartWeight = weight; }
int Machine::getLowWeightTimeoutInPay() { return m_front->m_lowWeightTimeoutInPay; }
void Machine::setLowWeightTimeoutInPay(int seconds) { m_front->m_lowWeightTimeoutInPay = seconds; }
bool Machine::getCleanUpInPassing() { return m_front->getCleanUpInPassing(); }
void Machine::setCleanUpInPassing(bool cleanUp) { m_front->setCleanUpInPassing(cleanUp); }
int Machine::getWeightBeforeCleanUpInPassing() { return m_front->getWeightBeforeCleanUpInPassing(); }
void Machine::setWeightBeforeCleanUpInPassing(int weight) { m_front->setWeightBeforeCleanUpInPassing(weight); }
void Machine::weightHasIncreasedInPassingState(bool increased) { m_front->m_weightIncreasedInPassing = increased; }
bool Machine::getWeightHasIncreasedInPassingState() { return m_front->m_weightIncreasedInPassing; }
bool Machine::getStartup() { return m_front->getStartup(); }
void Machine::clearStartup() { m_front->clearStartup(); }
void Machine::setOutOfUse(bool outOfUse) { m_front->setOutOfUse(outOfUse); }
void Machine::setAge(bool age) { m_front->setAge(age); }
bool Machine::getErrorIncBagIsUsed() { return m_front->getErrorIncBagIsUsed(); }
void Machine::setErrorIncBagIsUsed(bool used) { m_front->setErrorIncBagIsUsed(used); }

bool Machine::getDelayedHandledArticle(int& number)
{
    // The number is written even when the flag returned is false.
    number = m_front->m_delayedHandledArticleNumber;
    return m_front->m_delayedHandledArticle;
}

void Machine::setWeightAcceptFunctionActive(bool active) { m_front->m_weightAcceptFunctionActive = active; }

std::string Machine::getReceiptId()
{
    boost::lock_guard<boost::mutex> lock(m_front->m_sharedMutex);
    return m_front->m_receiptId;
}

int Machine::isChangingWeight()
{
    boost::lock_guard<boost::mutex> lock(m_front->m_sharedMutex);
    return m_front->m_changingWeight;
}

StableWeightEvent Machine::lastStableWeight() { return m_front->lastStableWeight(); }
int Machine::lastRawWeight() { return m_front->lastRawWeight(); }
// An exact match on the front's system type. Any other value takes the non-ZK branches of
// reportSessionState and endPurchase.
bool Machine::isZelkan() { return m_front->m_systemType == "ZK"; }
void Machine::resetAgeLogic() { m_front->resetAgeLogic(); }
bool Machine::getUseHeuristicDatabase() { return m_front->m_useHeuristicDatabase; }
// Read from the front's timer service, so a manual service in tests controls it.
boost::posix_time::ptime Machine::monotonicNow() { return m_front->m_timers->monotonicNow(); }

// Reports and commands

bool Machine::runExit()
{
    // Without exit logic the command is skipped. Like every command here, it still returns true.
    if (m_front->m_exitLogic != nullptr)
    {
        m_front->m_exitLogic->run();
    }
    return true;
}

bool Machine::stopExit()
{
    if (m_front->m_exitLogic != nullptr)
    {
        m_front->m_exitLogic->stop();
    }
    return true;
}

bool Machine::runEntry()
{
    // The tunnel handler is optional and is tested for emptiness before each command.
    if (m_front->m_tunnelHandler)
    {
        m_front->m_tunnelHandler->runEntry();
    }
    return true;
}

bool Machine::stopEntry()
{
    if (m_front->m_tunnelHandler)
    {
        m_front->m_tunnelHandler->stopEntry();
    }
    return true;
}

bool Machine::sendError(ErrorType type)
{
    // sendError and sendAutoResume work as a pair: observers hear first, then the exit logic's
    // error flag is set here and cleared there.
    for (FlowLogicObserverInterface* observer : m_front->m_observers)
    {
        observer->error(type);
    }
    if (m_front->m_exitLogic != nullptr)
    {
        m_front->m_exitLogic->setErrorFlag(true);
    }
    return true;
}

bool Machine::sendAutoResume()
{
    for (FlowLogicObserverInterface* observer : m_front->m_observers)
    {
        observer->autoResume();
    }
    if (m_front->m_exitLogic != nullptr)
    {
        m_front->m_exitLogic->setErrorFlag(false);
    }
    return true;
}

bool Machine::sendOccupied(bool occupied)
{
    for (FlowLogicObserverInterface* observer : m_front->m_observers)
    {
        observer->occupied(occupied);
    }
    // Stored for getZelkanOccupied after the observers hear the change, then passed on to the
    // front.
    m_front->m_zelkanOccupied = occupied;
    m_front->occupied(occupied);
    return true;
}

bool Machine::attendantWeigthVerification(const std::string& barcode, int weight, int storedWeight)
{
    for (FlowLogicObserverInterface* observer : m_front->m_observers)
    {
        observer->attendantWeightVerification(barcode, weight, storedWeight);
    }
    // When statistics are present, they receive the same verification the observers get.
    if (m_front->m_statistics != nullptr)
    {
        m_front->m_statistics->attendantWeightVerification(barcode, weight, storedWeight);
    }
    return true;
}

bool Machine::sendAbuse(AbuseType type)
{
    const std::string text;
    for (FlowLogicObserverInterface* observer : m_front->m_observers)
    {
        observer->abuse(type, text);
    }
    // Statistics, when present, get the same type and text as the observers.
    if (m_front->m_statistics != nullptr)
    {
        m_front->m_statistics->abuse(type, text);
    }
    return true;
}

void Machine::requestScaleTare()
{
    if (m_front->m_scale != nullptr)
    {
        // Without a scale, no tare is requested. The scale is addressed by a fixed name.
        m_front->m_scale->tare("ControlScale_1");
    }
}

void Machine::updateLightTower() { m_front->updateLightTower(); }

// Timers

void Machine::setLowWeightBeltTimer(int milliseconds) { m_front->setLowWeightBeltTimer(milliseconds); }
// Setting and cancelling the low-weight timers pass straight to the front.
void Machine::setLowWeightHandleTimer(int milliseconds) { m_front->setLowWeightHandleTimer(milliseconds); }
void Machine::cancelLowWeightBeltTimer() { m_front->cancelLowWeightBeltTimer(); }
void Machine::cancelLowWeightHandleTimer() { m_front->cancelLowWeightHandleTimer(); }

} // namespace flowLogic
} // namespace sco
} // namespace zarn
