/*
 * Runs the flow logic's state machine on a scheduler thread and turns every call from outside into
 * an event on its queue. Blocking requests build a RequestResult that only the event holds, queue
 * it and wait on its outcome. They file an invalid-state record when the answering state makes the
 * refusal an error. Notifications are queued without waiting. The neighbour interfaces are set
 * through the setters before init, which checks them, creates the Quobel tunnel handler for a QB
 * system, and starts the scheduler and the tick timer. stop closes the queue, drains the timers,
 * stops the tunnel handler and joins the scheduler thread, in that order.
 */
#include "LibFlowLogic/Source/ZelkanQuobel/StateMachineImplementation.h"

#include <exception>

#include <boost/bind/bind.hpp>

#include "LibConfiguration/Source/ConfigurationInterface.h"
#include "LibControlBoard/Source/ControlBoardControlInterface.h"
#include "LibExitLogic/Source/ExitLogicControlInterface.h"
#include "LibFlowLogic/Source/WeightSecurityLogic/SecurityLevelHandlerFactory.h"
#include "LibFlowLogic/Source/WeightSecurityLogic/WeightDatabaseLogic.h"
#include "LibFlowLogic/Source/ZelkanQuobel/Events.h"
#include "LibFlowLogic/Source/ZelkanQuobel/FlowLogicObserverInterface.h"
#include "LibFlowLogic/Source/ZelkanQuobel/FlowTimerService.h"
#include "LibFlowLogic/Source/ZelkanQuobel/Machine.h"
#include "LibLogger/Source/Logger.h"
#include "LibUtilities/Source/ExtendedErrorInformation/ExtendedErrorInfoLogger.h"
#include "LibUtilities/Source/IoServiceWorkClass.h"
#include "LibWeightLogic/Source/WeightLogicControlInterface.h"

namespace zarn {
namespace sco {
namespace flowLogic {

#define SM_LOG(level) SCO_LOG("StateMachineImplementation", level)

// The scheduler and the handle of its one processor. The handle is only assigned in init, before
// the queue opens, so every queue_event made while the queue is open has a valid handle.
struct StateMachineImplementation::Scheduler
{
    // Waits on an empty queue instead of returning.
    Scheduler() : scheduler(true) {}

    FlowScheduler scheduler;
    FlowScheduler::processor_handle handle;
};

// Carries no data; what counts is whether m_guard still owns one. stop resets it under
// m_sharedMutex once the timer service has run the cancelled handlers.
struct StateMachineImplementation::Guard
{
};

namespace {

std::string exceptionText(std::exception_ptr error)
{
    // Rethrows to reach the message: a std::exception gives its what text, anything else a fixed
    // text. Only called inside catch blocks with std::current_exception, so the pointer is never
    // null.
    try
    {
        std::rethrow_exception(error);
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    catch (...)
    {
        return "unknown exception";
    }
}

} // namespace

StateMachineImplementation::StateMachineImplementation(const FlowLogicEnvironment& environment)
    : m_environment(environment)
    , m_delayedStableWeightTimeout(0)
    , m_allowMultiScanUnknown(false)
    , m_allowMultiScanLowWeight(false)
    , m_allowMultiScanWeightSuppressed(false)
    , m_currentSessionState(SessionStateType::CLOSED)
    , m_storedSessionState(SessionStateType::CLOSED)
    , m_configuration(nullptr)
    , m_systemType("UNKNOWN")
    , m_scheduler(new Scheduler())
    , m_nonBarcodedActive(false)
    , m_mode(ModeType::SCO)
    , m_cashierAutoResume(true)
    , m_stableWeightRange(0)
    , m_uclIncInPassingState(false)
    , m_changingWeight(0)
    , m_weightIncreasedInPassing(false)
    , m_controlBoard(nullptr)
    , m_exitLogic(nullptr)
    , m_lightTower(nullptr)
    , m_service(nullptr)
    , m_scale(nullptr)
    , m_weightDatabase(nullptr)
    , m_weightLogic(nullptr)
    , m_statistics(nullptr)
    , m_stopping(false)
    , m_zelkanOccupied(false)
    , m_abuseIncThresholdWeight(5)
    , m_articleRegistrationThreshold(5)
    , m_lowWeightMode(false)
    , m_pendingLowWeightMode(false)
    , m_lowWeightArticleInAction(false)
    , m_lowWeightMaxWeightConfig(0)
    , m_lowWeightMaxWeight(0)
    , m_lowWeightModeMinWeight(10)
    , m_lowWeightOwnBagWeight(0)
    , m_lowWeightTimeoutInPayConfig(0)
    , m_lowWeightTimeoutInPay(0)
    , m_lowWeightModeStartWeight(0)
    , m_cleanUpInPassing(false)
    , m_weightBeforeCleanUpInPassing(0)
    , m_ufoThresholdHeight(0)
    , m_ufoThresholdArea(0)
    , m_articleHandled(false)
    , m_scoControlsLightTower(false)
    , m_exitOccupied(false)
    , m_halvekActive(false)
    , m_startup(true)
    , m_help(false)
    , m_signedOff(false)
    , m_systemBlocked(false)
    , m_age(false)
    , m_acceptedAgeLevel(0)
    , m_currentAgeLevel(0)
    , m_abuseIncOnWeightDecInPay(false)
    , m_errorIncOnWeightIncInPay(false)
    , m_errorAwayInPay(false)
    , m_abuseTwcOutsidePay(false)
    , m_errorIncBagThresholdWeight(0)
    , m_errorIncBagIsUsed(false)
    , m_attendantAccepted(false)
    , m_purchaseInPay(false)
    , m_weightIncCount(0)
    , m_maxWeightChange(0)
    , m_lastWeightIncChange(0)
    , m_weightIncMonitoring(false)
    , m_weightIncThreshold(0)
    , m_weightIncFilterTimeMs(0)
    , m_weightIncCountThreshold(0)
    , m_maxWeightChangeValidationThreshold(0)
    , m_weightIncCountBottleThreshold(0)
    , m_weightIncBottleLowThreshold(0)
    , m_weightIncBottleHighThreshold(0)
    , m_lowWeightInfeedBeltWaitMs(0)
    , m_infeedBeltRuntimeMs(0)
    , m_remoteAcceptWeight(false)
    , m_delayedHandledArticle(false)
    , m_delayedHandledArticleNumber(0)
    , m_zkTareOnNegativeWeightInClosed(false)
    , m_qbTareOnNegativeWeightInClosed(false)
    , m_allowStartSessionOnNegativeWeight(false)
    , m_zkErrorIncInOccupied(false)
    , m_postWeightAcceptEnabled(false)
    , m_postWeightAcceptMaxWeightChange(15)
    , m_zkAllowNonBarcodedMode(false)
    , m_useHeuristicDatabase(true)
    , m_weightAcceptFunctionActive(false)
    , m_errorType(static_cast<ErrorType>(0))
    , m_prevSubState(StateMachineImplementation::Machine::SUB_STATE_PASSED)
    , m_totalChangingCnt(0)
    , m_posChangingCnt(0)
    , m_negChangingCnt(0)
    , m_handlerFactory(environment.handlerFactory)
    , m_timers(environment.timers)
    , m_queueClosed(true)
    , m_queuedEvents(0)
    , m_initialized(false)
    , m_stopped(false)
    , m_machine(nullptr)
    , m_guard(new Guard())
{
    // The environment may leave the factory and the timer service empty; defaults are made here.
    if (!m_handlerFactory)
    {
        m_handlerFactory.reset(new SecurityLevelHandlerFactory());
    }
    if (!m_timers)
    {
        m_timers = makeIoServiceTimerService();
    }
    // All five timers come from one service, so stop can cancel them with a single post on that
    // service's I/O service.
    m_tickTimer = m_timers->createTimer();
    m_lowWeightHandleTimer = m_timers->createTimer();
    m_jamTimer = m_timers->createTimer();
    m_lowWeightBeltTimer = m_timers->createTimer();
    m_occupiedTimer = m_timers->createTimer();
    // stop swaps this worker out and destroys it last.
    m_delayedStableWeightWorker.reset(new IoServiceWorkClass("Delayed stable weight worker", 1));
}

StateMachineImplementation::~StateMachineImplementation()
{
    // stop returns at once when it already ran, so an explicit stop before destruction is allowed.
    stop();
    // The timers belong to the timer service's I/O service: nothing of them
    // runs any more, their waits were cancelled and awaited by stop.
}

bool StateMachineImplementation::init(const std::string& systemType, ConfigurationInterface* configuration)
{
    SM_LOG(TRACE) << "StateMachineImplementation init";
    // A null configuration is refused before m_initialized is set, so a later call with a
    // configuration can still succeed.
    if (configuration == nullptr)
    {
        return false;
    }
    if (m_initialized || m_stopped)
    {
        SM_LOG(ERROR) << "StateMachineImplementation init called again, refused";
        return false;
    }
    // Set before any other check: a call that fails past this point still counts, and every later
    // call is refused.
    m_initialized = true;
    try
    {
        m_systemType = systemType;
        m_configuration = configuration;

        bool nullObserver = false;
        // Every observer is checked, so each null one is logged before the refusal.
        for (FlowLogicObserverInterface* observer : m_observers)
        {
            if (observer == nullptr)
            {
                SM_LOG(ERROR) << "Uninitialized FlowLogicObserver found";
                nullObserver = true;
            }
        }
        if (nullObserver || m_weightDatabase == nullptr || !m_weightDbLogic || m_weightLogic == nullptr)
        {
            SM_LOG(ERROR) << "ZK/QB common Interfaces not correctly initialized";
            return false;
        }

        // Only the QB system needs the control board and exit logic. The handler gets the
        // environment's timer service, not m_timers, so without one it runs its own worker thread.
        if (m_systemType == "QB")
        {
            if (m_controlBoard == nullptr || m_exitLogic == nullptr)
            {
                SM_LOG(ERROR) << "QB Interfaces not correctly initialized";
                return false;
            }
            m_tunnelHandler.reset(new QuobelTunnelHandler(
                m_controlBoard, m_exitLogic, m_weightLogic, m_environment.timers));
            if (!m_tunnelHandler->init(configuration, this))
            {
                SM_LOG(ERROR) << "Failed to initialize Quobel Tunnel Handler";
                return false;
            }
        }

        SecurityLevelParametersType parameters;
        // Defaults are level 6, total weight check off, no random checks and random check level 6.
        // A refused level ends init before any scheduler exists.
        parameters.level = configuration->getValue(ConfigurationKey("FLOW", "WEIGHT_SECURITY_LEVEL"), 6);
        parameters.totalWeightCheck =
            configuration->getValue(ConfigurationKey("FLOW", "WEIGHT_SECURITY_TOTAL_WEIGHT_CHECK"), 0) != 0;
        parameters.randomCheckPercentage =
            configuration->getValue(ConfigurationKey("FLOW", "WEIGHT_SECURITY_RANDOM_CHECK_PERCENTAGE"), 0);
        parameters.randomCheckLevel =
            configuration->getValue(ConfigurationKey("FLOW", "WEIGHT_SECURITY_RANDOM_CHECK_LEVEL"), 6);
        if (!setWeightSecurityLevel(parameters, false))
        {
            return false;
        }

        // The processor is created and initiated before the queue opens. The flag is changed under
        // m_queueMutex, the same lock queueEvent reads it under.
        m_scheduler->handle = m_scheduler->scheduler.create_processor<Machine>(this);
        m_scheduler->scheduler.initiate_processor(m_scheduler->handle);
        {
            boost::lock_guard<boost::mutex> lock(m_queueMutex);
            m_queueClosed = false;
        }
        // Events accepted between opening the queue and starting this thread wait in the scheduler
        // until it runs.
        m_schedulerThread = boost::thread(&StateMachineImplementation::schedulerThread, this);
        SM_LOG(TRACE) << "Initialized state machine";

        // The first tick is armed as posted timer work, one m_timer_interval after the service's
        // current time.
        postTimerWork([this] {
            m_tickTimer->expiresAt(m_timers->now() + m_timer_interval);
            m_tickTimer->asyncWait(guardedHandler(&StateMachineImplementation::timer));
        });

        // Defaults when a key is absent: no delayed stable weight timeout, all multi-scan flags
        // off, no low weight belt wait, and 5000 ms infeed belt runtime. Each flag is on for any
        // nonzero value.
        m_delayedStableWeightTimeout =
            configuration->getValue(ConfigurationKey("FLOW", "DELAYED_STABLE_WEIGHT_TIMEOUT_S"), 0);
        m_allowMultiScanUnknown =
            configuration->getValue(ConfigurationKey("FLOW", "ALLOW_MULTI_SCAN_WITH_UNKNOWN_ARTICLES"), 0) != 0;
        m_allowMultiScanLowWeight =
            configuration->getValue(ConfigurationKey("FLOW", "ALLOW_MULTI_SCAN_WITH_LOW_WEIGHT_ARTICLES"), 0) != 0;
        m_allowMultiScanWeightSuppressed =
            configuration->getValue(ConfigurationKey("FLOW", "ALLOW_MULTI_SCAN_WITH_WEIGHT_SUPPRESSED_ARTICLES"), 0) !=
            0;
        m_lowWeightInfeedBeltWaitMs =
            configuration->getValue(ConfigurationKey("FLOW", "LOW_WEIGHT_ARTICLE_BELT_WAIT_MS"), 0);
        m_infeedBeltRuntimeMs =
            configuration->getValue(ConfigurationKey("FLOW", "INFEED_BELT_RUNTIME_MILLISECONDS"), 5000);
        return true;
    }
    catch (...)
    {
        // m_initialized stays set, so this machine cannot be initialized again.
        SM_LOG(ERROR) << "Unexpected exception caught in StateMachineImplementation init "
                      << exceptionText(std::current_exception());
        return false;
    }
}

void StateMachineImplementation::stop()
{
    // m_stopped makes stop run once, whether called directly or from the destructor.
    if (m_stopped)
    {
        return;
    }
    m_stopped = true;
    SM_LOG(DEBUG) << "Destructor";
    try
    {
        {
            // Nothing is queued after the end: every event before it is
            // processed or dropped, so every waiting caller gets an answer.
            boost::lock_guard<boost::mutex> lock(m_queueMutex);
            // The queue is only open after a successful init, so a machine that never started
            // skips the scheduler, whose handle was never set.
            const bool running = !m_queueClosed;
            m_queueClosed = true;
            // m_stopping ends the light curtain calls, the tunnel forwarding in changingWeight and
            // the scheduler thread's restart after an exception.
            m_stopping = true;
            if (running)
            {
                // The interface-clearing call, the processor's destruction and the termination are
                // queued in this order, so the call runs after every event queued before the
                // close.
                m_scheduler->scheduler.queue_event(
                    m_scheduler->handle,
                    new SchedulerCallEvent([this](Machine&) { clearInterfacesOnScheduler(); },
                                           makeRequestResult("clearInterfaces")));
                m_scheduler->scheduler.destroy_processor(m_scheduler->handle);
                m_scheduler->scheduler.terminate();
            }
        }

        // Cancel the timers on their own I/O service, let the cancelled
        // handlers run, then no handler of ours runs any more.
        const unsigned waitMs = m_environment.shutdownWaitMs;
        // Each of the three steps posts to the timer service's I/O service and waits at most
        // shutdownWaitMs for its marker. A late first or third step is logged, not awaited
        // further, and stop goes on.
        boost::asio::io_service& timerService = m_timers->ioService();
        boost::shared_ptr<RequestOutcome> cancelled(new RequestOutcome());
        // The cancellations run on the service that owns the timers; cancelled is set only after
        // all five.
        timerService.post([this, cancelled] {
            m_tickTimer->cancel();
            m_jamTimer->cancel();
            m_lowWeightHandleTimer->cancel();
            m_lowWeightBeltTimer->cancel();
            m_occupiedTimer->cancel();
            cancelled->set(true);
        });
        // Only whether each marker arrived matters; the answer itself is not read.
        bool done = false;
        if (!cancelled->waitFor(waitMs, done))
        {
            SM_LOG(ERROR) << "Timers not cancelled in time";
        }
        boost::shared_ptr<RequestOutcome> handled(new RequestOutcome());
        // The second marker gives the handlers of the cancelled waits a turn before the guard
        // goes; its timeout is not logged.
        timerService.post([handled] { handled->set(true); });
        handled->waitFor(waitMs, done);
        {
            boost::lock_guard<boost::mutex> lock(m_sharedMutex);
            // Reset under m_sharedMutex, the same lock stateSource and the state readers take.
            m_guard.reset();
        }
        boost::shared_ptr<RequestOutcome> drained(new RequestOutcome());
        // The third marker waits out handlers that were queued or running while the guard was
        // reset.
        timerService.post([drained] { drained->set(true); });
        if (!drained->waitFor(waitMs, done))
        {
            SM_LOG(ERROR) << "Timer handlers not finished in time";
        }

        if (m_tunnelHandler)
        {
            // Stopped after the machine's own timers; the handler ignores a second stop.
            m_tunnelHandler->stop();
        }
        if (m_schedulerThread.joinable())
        {
            // Waits shutdownWaitMs, then logs and joins without limit, so stop never returns while
            // the thread still runs.
            if (!m_schedulerThread.try_join_for(boost::chrono::milliseconds(m_environment.shutdownWaitMs)))
            {
                SM_LOG(ERROR) << "Scheduler thread still busy, waiting for it";
                m_schedulerThread.join();
            }
        }
        // Its last re-sent weight is dropped and answered by now.
        std::unique_ptr<IoServiceWorkClass> worker;
        {
            boost::lock_guard<boost::mutex> lock(m_delayedWeightsMutex);
            // Taken out under m_delayedWeightsMutex and destroyed after it is released. Code under
            // that mutex sees a null worker, not one being destroyed, and the destruction does not
            // hold the mutex.
            worker.swap(m_delayedStableWeightWorker);
        }
        worker.reset();
    }
    catch (...)
    {
        SM_LOG(ERROR) << "Unexpected exception caught in StateMachineImplementation destructor "
                      << exceptionText(std::current_exception());
    }
    SM_LOG(DEBUG) << "Destructor finished";
}

// Runs on the scheduler thread before the machine is destroyed, so that its
// exit actions reach no neighbour any more.
void StateMachineImplementation::clearInterfacesOnScheduler()
{
    // Only the exit logic, weight database, weight logic and observers are cleared. The control
    // board, light tower, service, scale and statistics pointers stay.
    boost::lock_guard<boost::mutex> lock(m_sharedMutex);
    m_exitLogic = nullptr;
    m_weightDatabase = nullptr;
    m_weightLogic = nullptr;
    m_observers.clear();
}

void StateMachineImplementation::schedulerThread()
{
    for (;;)
    {
        try
        {
            // Processes events with no count limit and returns normally once the terminate queued
            // by stop is reached.
            m_scheduler->scheduler(0);
            return;
        }
        catch (...)
        {
            SM_LOG(ERROR) << "Unexpected exception caught in StateMachineImplementation scheduler thread "
                          << exceptionText(std::current_exception());
        }
        // The exception terminated the machine; enter it again through the
        // router, which goes back to the stored session state.
        if (!m_stopping && m_machine != nullptr)
        {
            m_machine->initiateAgain();
        }
    }
}

bool StateMachineImplementation::queueEvent(const boost::intrusive_ptr<const boost::statechart::event_base>& event)
{
    boost::lock_guard<boost::mutex> lock(m_queueMutex);
    // A closed queue refuses before init and after stop: the event is neither queued nor counted,
    // and an event the caller made with new is freed with its temporary pointer.
    if (m_queueClosed)
    {
        return false;
    }
    m_scheduler->scheduler.queue_event(m_scheduler->handle, event);
    // Counts accepted events only; nothing here decrements it.
    ++m_queuedEvents;
    return true;
}

bool StateMachineImplementation::request(boost::intrusive_ptr<const boost::statechart::event_base> event,
                                         const boost::shared_ptr<RequestOutcome>& outcome, const char* text)
{
    SM_LOG(TRACE) << text;
    const bool queued = queueEvent(event);
    if (!queued)
    {
        // Refused here, before any state saw it.
        outcome->set(false);
        return false;
    }
    // From here only the machine holds the event: dropped, it answers false.
    event.reset();
    // Waits without a time limit; the answer is either a state's setValue or the false of a
    // dropped RequestResult.
    return outcome->wait();
}

void StateMachineImplementation::fileInvalidStateRecord(const boost::shared_ptr<RequestOutcome>& outcome,
                                                        bool condition)
{
    // Filed only on the given condition and only when no one already marked this outcome recorded,
    // so one refusal yields at most one record.
    if (condition && !outcome->isRecorded())
    {
        ExtendedErrorInfoLoggerSingleton()->addPendingExtendedErrorInfo(201);
    }
}

RequestResult::StateSource StateMachineImplementation::stateSource()
{
    // Read when a state answers, so the outcome keeps the session state and mode of that moment,
    // not of the caller's later check.
    return [this](SessionStateType& state, ModeType& mode) {
        boost::lock_guard<boost::mutex> lock(m_sharedMutex);
        state = m_currentSessionState;
        mode = m_mode;
    };
}

// Later events may have moved the machine on since the answer: the state that
// answered counts, the current one only when no state answered.
SessionStateType StateMachineImplementation::answeringState(const boost::shared_ptr<RequestOutcome>& outcome,
                                                            ModeType* mode)
{
    SessionStateType state = SessionStateType::CLOSED;
    ModeType answeringMode = ModeType::SCO;
    if (!outcome->answeringState(state, answeringMode))
    {
        boost::lock_guard<boost::mutex> lock(m_sharedMutex);
        state = m_currentSessionState;
        answeringMode = m_mode;
    }
    // mode is optional; callers that only need the state pass nothing.
    if (mode != nullptr)
    {
        *mode = answeringMode;
    }
    return state;
}

bool StateMachineImplementation::runOnScheduler(const boost::function<void(Machine&)>& call)
{
    RequestResultPtr result = makeRequestResult("runOnScheduler");
    boost::shared_ptr<RequestOutcome> outcome = result->outcome();
    boost::intrusive_ptr<const boost::statechart::event_base> event(new SchedulerCallEvent(call, result));
    // The local result is released so the event is its only owner; if the machine drops the call,
    // the caller gets false.
    result.reset();
    return request(event, outcome, "Queue scheduler call");
}

// The version is ignored.
void StateMachineImplementation::setHighestAPIVersion(float) {}

// Blocking requests

namespace {

template <class Event, class... Args>
boost::intrusive_ptr<const boost::statechart::event_base> makeRequest(const char* name,
                                                                      boost::shared_ptr<RequestOutcome>& outcome,
                                                                      const RequestResult::StateSource& source,
                                                                      Args&&... args)
{
    // The result goes last into the event's constructor, after the forwarded arguments. outcome is
    // filled before the event exists, and the local result goes at return, leaving the event as
    // the only owner.
    RequestResultPtr result = makeRequestResult(name, source);
    outcome = result->outcome();
    return boost::intrusive_ptr<const boost::statechart::event_base>(new Event(std::forward<Args>(args)..., result));
}

} // namespace

bool StateMachineImplementation::startSession(const std::string& receiptId)
{
    {
        // Stored before queuing, so the state that takes the event can read it.
        boost::lock_guard<boost::mutex> lock(m_sharedMutex);
        m_receiptId = receiptId;
    }
    boost::shared_ptr<RequestOutcome> outcome;
    const bool answer =
        request(makeRequest<StartSessionEvent>("startSession", outcome, stateSource(), receiptId), outcome, "Queue startSession");
    // A refusal counts as an invalid state only when the answering state was not CLOSED: refused
    // while OPEN files a record, refused while CLOSED does not.
    fileInvalidStateRecord(outcome, !answer && answeringState(outcome) != SessionStateType::CLOSED);
    return answer;
}

bool StateMachineImplementation::paySession()
{
    boost::shared_ptr<RequestOutcome> outcome;
    const bool answer = request(makeRequest<PaySessionEvent>("paySession", outcome, stateSource()), outcome, "Queue paySession");
    // Refused outside OPEN files a record.
    fileInvalidStateRecord(outcome, !answer && answeringState(outcome) != SessionStateType::OPEN);
    return answer;
}

bool StateMachineImplementation::abortPaySession()
{
    boost::shared_ptr<RequestOutcome> outcome;
    const bool answer =
        request(makeRequest<AbortPaySessionEvent>("abortPaySession", outcome, stateSource()), outcome, "Queue abortPaySession");
    // Refused outside PAY files a record.
    fileInvalidStateRecord(outcome, !answer && answeringState(outcome) != SessionStateType::PAY);
    return answer;
}

bool StateMachineImplementation::endSession()
{
    boost::shared_ptr<RequestOutcome> outcome;
    const bool answer = request(makeRequest<EndSessionEvent>("endSession", outcome, stateSource()), outcome, "Queue endSession");
    // Same rule as abortPaySession: refused outside PAY.
    fileInvalidStateRecord(outcome, !answer && answeringState(outcome) != SessionStateType::PAY);
    return answer;
}

bool StateMachineImplementation::cashierEnter()
{
    boost::shared_ptr<RequestOutcome> outcome;
    // cashierEnter and the load, unload and pay fail requests file no record; their answer is
    // returned as given.
    return request(makeRequest<CashierEnterEvent>("cashierEnter", outcome, stateSource()), outcome, "Queue cashierEnter");
}

bool StateMachineImplementation::cashierEnd()
{
    boost::shared_ptr<RequestOutcome> outcome;
    const bool answer = request(makeRequest<CashierEndEvent>("cashierEnd", outcome, stateSource()), outcome, "Queue cashierEnd");
    const SessionStateType state = answeringState(outcome);
    // Filed only when refused in ERROR or ABUSE; a refusal in any other state files nothing.
    fileInvalidStateRecord(outcome, !answer && (state == SessionStateType::ERROR || state == SessionStateType::ABUSE));
    return answer;
}

bool StateMachineImplementation::nonBarcoded()
{
    boost::shared_ptr<RequestOutcome> outcome;
    const bool answer =
        request(makeRequest<NonBarcodedEvent>("nonBarcoded", outcome, stateSource()), outcome, "Queue NonBarcodedEvent");
    ModeType mode = ModeType::SCO;
    const SessionStateType state = answeringState(outcome, &mode);
    // Filed when refused outside OPEN or in cashier mode; a refusal while OPEN in SCO mode files
    // nothing.
    fileInvalidStateRecord(outcome, !answer && (state != SessionStateType::OPEN || mode == ModeType::CASHIER));
    return answer;
}

bool StateMachineImplementation::validArticle(const std::string& barcode, bool weightSuppression, bool weightPriced,
                                              int weight, const std::string& articleName,
                                              StaticWeightToleranceType weightTolerance, bool age, bool bypass,
                                              unsigned count, bool lowWeight, bool accept, unsigned ageLevel,
                                              const std::vector<WeightRangeMinMax>& weightRanges)
{
    boost::shared_ptr<RequestOutcome> outcome;
    const bool answer = request(makeRequest<ValidArticleEvent>("validArticle", outcome, stateSource(), barcode, weightSuppression,
                                                               weightPriced, weight, articleName, weightTolerance,
                                                               age, bypass, count, lowWeight, accept, ageLevel,
                                                               weightRanges),
                                outcome, "Queue validArticle");
    // Refused outside OPEN files a record.
    fileInvalidStateRecord(outcome, !answer && answeringState(outcome) != SessionStateType::OPEN);
    return answer;
}

bool StateMachineImplementation::loadSessionRequest()
{
    boost::shared_ptr<RequestOutcome> outcome;
    return request(makeRequest<LoadEnterEvent>("loadSessionRequest", outcome, stateSource()), outcome, "Queue LoadEnterEvent");
}

bool StateMachineImplementation::abortLoadSessionRequest()
{
    boost::shared_ptr<RequestOutcome> outcome;
    return request(makeRequest<LoadEndEvent>("abortLoadSessionRequest", outcome, stateSource()), outcome, "Queue LoadEndEvent");
}

bool StateMachineImplementation::unloadSessionRequest()
{
    boost::shared_ptr<RequestOutcome> outcome;
    return request(makeRequest<UnloadEnterEvent>("unloadSessionRequest", outcome, stateSource()), outcome,
                   "Queue UnloadEnterEvent");
}

bool StateMachineImplementation::abortUnloadSessionRequest()
{
    boost::shared_ptr<RequestOutcome> outcome;
    return request(makeRequest<UnloadEndEvent>("abortUnloadSessionRequest", outcome, stateSource()), outcome,
                   "Queue UnloadEndEvent");
}

bool StateMachineImplementation::payFailRequest()
{
    boost::shared_ptr<RequestOutcome> outcome;
    return request(makeRequest<PayFailEnterEvent>("payFailRequest", outcome, stateSource()), outcome, "Queue PayFailEnterEvent");
}

bool StateMachineImplementation::resumePayFailToClosedSessionRequest()
{
    boost::shared_ptr<RequestOutcome> outcome;
    return request(makeRequest<PayFailResumeToClosedEvent>("resumePayFailToClosedSessionRequest", outcome, stateSource()), outcome,
                   "Queue PayFailResumeToClosedEvent");
}

bool StateMachineImplementation::attendantWeightAccepted(const std::string& barcode)
{
    // Without remote acceptance the weight counts as accepted at once, and no event is queued.
    if (!m_remoteAcceptWeight)
    {
        return true;
    }
    boost::shared_ptr<RequestOutcome> outcome;
    return request(makeRequest<AttendantWeightAcceptedEvent>("attendantWeightAccepted", outcome, stateSource(), barcode), outcome,
                   "Queue attendantWeightAccepted");
}

SessionStateType StateMachineImplementation::getSessionStateRequest(bool stored)
{
    boost::shared_ptr<RequestOutcome> outcome;
    const bool answer =
        request(makeRequest<SynchronizationEvent>("getSessionStateRequest", outcome, stateSource()), outcome,
                "Queue SynchronizationEvent");
    // The answer is only logged. The returned state is read after the synchronization event was
    // processed, not taken from the answering state. When the queue is closed it returns at once
    // with the current values.
    SM_LOG(TRACE) << "getSession is synchronized. Result=" << answer;
    boost::lock_guard<boost::mutex> lock(m_sharedMutex);
    return stored ? m_storedSessionState : m_currentSessionState;
}

ModeType StateMachineImplementation::getMode()
{
    boost::lock_guard<boost::mutex> lock(m_sharedMutex);
    return m_mode;
}

// Notifications

bool StateMachineImplementation::stableWeight(int weight, int difference)
{
    {
        boost::lock_guard<boost::mutex> lock(m_sharedMutex);
        // The last stable weight is kept for abortNonBarcoded to resend, and the changing
        // difference is cleared, before the event is queued. The return is true even when the
        // queue is closed.
        m_changingWeight = 0;
        m_lastStableWeight = StableWeightEvent(weight, difference);
    }
    SM_LOG(TRACE) << "Queue stableWeight";
    queueEvent(new StableWeightEvent(weight, difference));
    return true;
}

bool StateMachineImplementation::changingWeight(int difference)
{
    {
        boost::lock_guard<boost::mutex> lock(m_sharedMutex);
        // The difference is stored under m_sharedMutex before queuing.
        m_changingWeight = difference;
    }
    SM_LOG(TRACE) << "Queue changingWeight diff=" << difference;
    queueEvent(new ChangingWeightEvent(difference));
    // The machine's belt stop is the urgent reader: wake its thread first, the
    // handler's worker after, so the two do not race for the same core.
    if (m_tunnelHandler && !m_stopping)
    {
        m_tunnelHandler->notifyChangingWeight(difference);
    }
    return true;
}

void StateMachineImplementation::unstableWeight()
{
    SM_LOG(TRACE) << "Queue unstableWeight";
    queueEvent(new UnstableWeightEvent());
}

bool StateMachineImplementation::invalidWeight(bool overload)
{
    SM_LOG(TRACE) << "Queue invalidWeight";
    queueEvent(new InvalidWeightEvent(overload));
    return true;
}

bool StateMachineImplementation::lightCurtainEnter()
{
    boost::shared_ptr<SecurityLevelHandlerBase> handler = getArticleInterface();
    // Ignored, returning true, while no security handler is set or while stopping.
    if (!handler || m_stopping)
    {
        return true;
    }
    // Level 6 events go to the machine, with a 5 second jam timer armed on enter. Every other
    // level goes to the tunnel handler instead and arms no jam timer here.
    if (handler->getSecurityLevel() != 6)
    {
        if (m_tunnelHandler)
        {
            m_tunnelHandler->lightCurtainEnter();
        }
        else
        {
            SM_LOG(WARNING) << "Light curtain enter without a tunnel handler, dropped";
        }
        return true;
    }
    SM_LOG(TRACE) << "Queue lightCurtainEnter";
    queueEvent(new LightCurtainEnterEvent());
    postTimerWork([this] {
        m_jamTimer->expiresAt(m_timers->now() + boost::posix_time::microseconds(5000000));
        m_jamTimer->asyncWait(guardedHandler(&StateMachineImplementation::jamTimer));
    });
    return true;
}

bool StateMachineImplementation::lightCurtainLeave()
{
    boost::shared_ptr<SecurityLevelHandlerBase> handler = getArticleInterface();
    if (!handler || m_stopping)
    {
        return true;
    }
    if (handler->getSecurityLevel() != 6)
    {
        if (m_tunnelHandler)
        {
            m_tunnelHandler->lightCurtainLeave();
        }
        else
        {
            SM_LOG(WARNING) << "Light curtain leave without a tunnel handler, dropped";
        }
        return true;
    }
    SM_LOG(TRACE) << "Queue lightCurtainLeave";
    queueEvent(new LightCurtainLeaveEvent());
    // Leave cancels the jam timer that enter armed.
    postTimerWork([this] { m_jamTimer->cancel(); });
    return true;
}

bool StateMachineImplementation::lightCurtainDetails(int minPos, int minArea)
{
    SM_LOG(TRACE) << "Queue lightCurtainDetails";
    // Details always go to the machine, whatever the security level.
    queueEvent(new LightCurtainDetailsEvent(minPos, minArea));
    return true;
}

bool StateMachineImplementation::resume()
{
    SM_LOG(TRACE) << "Queue resume";
    queueEvent(new ResumeEvent());
    return true;
}

void StateMachineImplementation::cancelValidArticle(const std::string& barcode)
{
    SM_LOG(TRACE) << "Queue cancelValidArticle";
    queueEvent(new CancelValidArticleEvent(barcode));
}

bool StateMachineImplementation::removeArticle(const std::string& barcode)
{
    SM_LOG(TRACE) << "Queue removeArticle";
    queueEvent(new RemoveArticle(barcode));
    return true;
}

bool StateMachineImplementation::abortNonBarcoded()
{
    if (!getNonBarcodedActive())
    {
        SM_LOG(DEBUG) << "Non Barcoded is already aborted/not active. Send ack since we are in the requested state";
        return true;
    }
    SM_LOG(TRACE) << "Deactivate Non Barcoded";
    // Deactivated before the resend, so the resent weight is handled with non-barcoded mode off.
    setNonBarcodedActive(false);
    SM_LOG(TRACE) << "Resend last StableWeightEvent for handling of already placed weight priced article in the "
                     "ReadyState";
    const StableWeightEvent last = lastStableWeight();
    queueEvent(new StableWeightEvent(last.weight, last.diff));
    return true;
}

void StateMachineImplementation::notifyTunnelHandlerEvent(QuobelTunnelHandler::TunnelHandlerEventType type)
{
    // Only the four reported types map to events; any other value is dropped.
    switch (type)
    {
    case QuobelTunnelHandler::TUNNEL_EVENT_JAM:
        queueEvent(new JamEvent());
        break;
    case QuobelTunnelHandler::TUNNEL_EVENT_UFO:
        queueEvent(new UfoEvent());
        break;
    case QuobelTunnelHandler::TUNNEL_EVENT_UCL:
        queueEvent(new UclEvent());
        break;
    case QuobelTunnelHandler::TUNNEL_EVENT_INFEED_TIMED_OUT:
        queueEvent(new InfeedTimedoutEvent());
        break;
    default:
        break;
    }
}

// Wiring

void StateMachineImplementation::setControlBoardInterface(ControlBoardControlInterface* controlBoard)
{
    // The setters store raw pointers without a lock and must run before init, which checks the
    // common and QB interfaces. clearInterfacesOnScheduler later nulls some of them.
    m_controlBoard = controlBoard;
}

void StateMachineImplementation::setScoStatisticsInterface(ScoStatisticsInterface* statistics)
{
    m_statistics = statistics;
}

void StateMachineImplementation::setExitLogicControlInterface(ExitLogicControlInterface* exitLogic)
{
    m_exitLogic = exitLogic;
}

ExitLogicControlInterface* StateMachineImplementation::getExitLogicControlInterface()
{
    return m_exitLogic;
}

void StateMachineImplementation::addFlowLogicObserverInterface(FlowLogicObserverInterface* observer)
{
    // Null observers are accepted here and refused by init.
    m_observers.push_back(observer);
}

StateMachineImplementation::FlowLogicObservers& StateMachineImplementation::getFlowLogicObserverInterface()
{
    return m_observers;
}

void StateMachineImplementation::setLightTowerControlInterface(LightTowerControlInterface* lightTower)
{
    m_lightTower = lightTower;
}

LightTowerControlInterface* StateMachineImplementation::getLightTowerControlInterface()
{
    return m_lightTower;
}

void StateMachineImplementation::setWeightDbControllerInterface(WeightDatabaseControlInterface* weightDatabase)
{
    m_weightDatabase = weightDatabase;
}

void StateMachineImplementation::setWeightLogicControlInterface(WeightLogicControlInterface* weightLogic)
{
    m_weightLogic = weightLogic;
}

void StateMachineImplementation::setServiceControlInterface(ServiceControlInterface* service)
{
    m_service = service;
}

ServiceControlInterface* StateMachineImplementation::getServiceControlInterface()
{
    return m_service;
}

void StateMachineImplementation::setScaleInterface(ScaleInterface* scale)
{
    m_scale = scale;
}

ScaleInterface* StateMachineImplementation::getScaleInterface()
{
    return m_scale;
}

boost::shared_ptr<SecurityLevelHandlerBase> StateMachineImplementation::getArticleInterface()
{
    // Returned as a shared copy under the lock, so the caller keeps the handler alive while using
    // it.
    boost::lock_guard<boost::mutex> lock(m_sharedMutex);
    return m_securityHandler;
}

void StateMachineImplementation::setWeightDatabaseLogic(boost::shared_ptr<WeightDatabaseLogic> weightDbLogic)
{
    // init refuses while this is empty.
    m_weightDbLogic = weightDbLogic;
}

boost::shared_ptr<WeightDatabaseLogic> StateMachineImplementation::getWeightDbLogic()
{
    return m_weightDbLogic;
}

void StateMachineImplementation::setUseHeuristicDatabase(bool heuristic)
{
    m_useHeuristicDatabase = heuristic;
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
