/*
 * Runs the infeed belt and a tunnel state machine from the moment an article is handled until it
 * has passed the light curtain and the scale has settled. The states go IDLE, AWAITING, PASSING,
 * then PASSED or STABILIZING, and back to IDLE. Events come from light-curtain, weight and scan
 * notifications and from five timers. One worker thread runs the timers and posted work: either
 * the thread of a shared timer service or a thread on the handler's own io_service. State changes
 * happen under the recursive m_mutex. A generation count per timer turns stale arm, cancel and
 * expiry calls into no-ops. init supplies the state machine that receives reported events, and
 * stop may be called more than once.
 */
#include "LibFlowLogic/Source/ZelkanQuobel/QuobelTunnelHandler.h"

#include <cstdlib>
#include <exception>

#include <boost/asio/error.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/thread/future.hpp>
#include <boost/thread/locks.hpp>

#include "LibConfiguration/Source/ConfigurationInterface.h"
#include "LibControlBoard/Source/ControlBoardControlInterface.h"
#include "LibExitLogic/Source/ExitLogicControlInterface.h"
#include "LibFlowLogic/Source/ZelkanQuobel/FlowTimerService.h"
#include "LibFlowLogic/Source/ZelkanQuobel/StateMachineInterface.h"
#include "LibLogger/Source/Logger.h"
#include "LibWeightLogic/Source/WeightLogicControlInterface.h"

namespace zarn {
namespace sco {

namespace {
const char* const kComponent = "QuobelTunnelHandler";

// Timer lengths in milliseconds for the await, passing, bag protection, passed and stabilizing
// states.
const int kAwaitMs = 3000;
const int kPassingMs = 5000;
const int kPassingBagMs = 500;
const int kPassedMs = 600;
const int kStabilizingMs = 1000;
// Stable-window sample count used once an article has been scanned during a cycle.
const int kScannedWindowSamples = 15;
// In PASSED, a stable weight within plus or minus this value counts as an empty scale.
const int kPassedZeroTolerance = 4;

struct TimerTexts
{
    const char* canceled;
    const char* error;
};

// timerExpired indexes this table by TimerId, so its entries must follow the order of that enum.
const TimerTexts kTimerTexts[] = {
    {"articleAwait is canceled", "articleAwait Timer error: "},
    {"ArticlePassing is canceled", "ArticlePassing Timer error: "},
    {"ArticlePassing Bag is canceled", "ArticlePassing Bag Timer error: "},
    {"ArticlePassed is canceled.", "ArticlePassed Timer error: "},
    {"ArticleStabilizing is aborted.", "ArticleStabilizing Timer error: "},
};
} // namespace

#define QTH_LOG(level) SCO_LOG(kComponent, level)

// Recursive because locked methods call other locking methods, such as setState calling stopEntry,
// or notifyHandleArticle calling requestInfeedStart.
typedef boost::lock_guard<boost::recursive_mutex> Lock;

QuobelTunnelHandler::QuobelTunnelHandler(ControlBoardControlInterface* controlBoard,
                                         ExitLogicControlInterface* exitLogic,
                                         WeightLogicControlInterface* weightLogic,
                                         const boost::shared_ptr<flowLogic::FlowTimerService>& timers)
    : m_controlBoard(nullptr)
    , m_exitLogic(nullptr)
    , m_weightLogic(nullptr)
    , m_stateMachine(nullptr)
    , m_ufoThresholdHeight(0)
    , m_ufoThresholdArea(0)
    , m_previousState(IDLE)
    , m_state(IDLE)
    , m_weightChanging(false)
    , m_lastStableWeight(0)
    , m_lightCurtainBlocked(false)
    , m_articlesToPush(0)
    , m_articleScanned(false)
    , m_stableWindowSamples(10)
    , m_handledWeight(0)
    , m_infeedRestartTolerance(5)
    , m_stopped(false)
    , m_generation()
    , m_timers(timers)
    , m_ioService(nullptr)
{
    if (m_timers)
    {
        m_ioService = &m_timers->ioService();
        // The service's own thread is the worker: timers live there.
        boost::promise<void> created;
        boost::future<void> done = created.get_future();
        // The timers are created on the shared service's thread. The constructor waits on the
        // future, which keeps the by-reference capture of created valid and ensures m_workerId and
        // the timers are set before it returns.
        m_ioService->post([this, &created] {
            m_workerId = boost::this_thread::get_id();
            for (auto& timer : m_timer)
            {
                timer = m_timers->createTimer();
            }
            created.set_value();
        });
        done.wait();
    }
    else
    {
        m_ownIoService.reset(new boost::asio::io_service());
        // The work object keeps run() from returning while the queue is empty.
        m_work.reset(new boost::asio::io_service::work(*m_ownIoService));
        m_ioService = m_ownIoService.get();
        m_timers = flowLogic::makeIoServiceTimerService(*m_ownIoService);
        for (auto& timer : m_timer)
        {
            timer = m_timers->createTimer();
        }
        m_workerThread = boost::thread(&QuobelTunnelHandler::workerThread, this);
        m_workerId = m_workerThread.get_id();
    }
    m_controlBoard = controlBoard;
    m_exitLogic = exitLogic;
    m_weightLogic = weightLogic;
}

QuobelTunnelHandler::~QuobelTunnelHandler()
{
    QTH_LOG(TRACE) << "QuobelTunnelHandler destructor.";
    stop();
}

bool QuobelTunnelHandler::init(ConfigurationInterface* configuration, flowLogic::StateMachineInterface* stateMachine)
{
    if (configuration == nullptr || stateMachine == nullptr)
    {
        return false;
    }
    QTH_LOG(TRACE) << "QuobelTunnelHandler init";
    Lock lock(m_mutex);
    m_stateMachine = stateMachine;
    m_ufoThresholdHeight = configuration->getValue(ConfigurationKey("FLOW", "UFO_THRESHOLD_HEIGHT_MM"), 0);
    m_ufoThresholdArea = configuration->getValue(ConfigurationKey("FLOW", "UFO_THRESHOLD_AREA_MM_SCANS"), 0);
    m_stableWindowSamples = configuration->getValue(ConfigurationKey("WEIGHT", "STABLE_WINDOW_SAMPLES"), 10);
    return true;
}

void QuobelTunnelHandler::stop()
{
    {
        Lock lock(m_mutex);
        // A second call returns here.
        if (m_stopped)
        {
            return;
        }
        m_stopped = true;
        // Every arming still out counts as cancelled from here on.
        for (uint64_t& generation : m_generation)
        {
            ++generation;
        }
    }
    if (m_ownIoService)
    {
        try
        {
            // Order: stop the service, drop the work, interrupt, then join. A call from the worker
            // thread itself throws before the join, and the throw is caught and logged below, so
            // the timers are not reset on that path.
            m_ioService->stop();
            QTH_LOG(TRACE) << "Stopping: ioService.stop() finished";
            m_work.reset();
            QTH_LOG(TRACE) << "Stopping: work.reset() finished";
            m_workerThread.interrupt();
            QTH_LOG(TRACE) << "Stopping: m_workerThread.interrupt() finished";
            if (onWorker())
            {
                throw std::runtime_error("join from the worker thread itself");
            }
            m_workerThread.join();
            QTH_LOG(TRACE) << "Stopping: m_workerThread.join() finished";
            for (auto& timer : m_timer)
            {
                timer.reset();
            }
        }
        catch (const std::exception& e)
        {
            QTH_LOG(ERROR) << "Unexpected exception caught in stop: " << e.what();
        }
    }
    else
    {
        // The timers belong to the shared service's thread: cancel and drop
        // them there, then let the aborted waits run out before returning.
        auto release = [this] {
            for (auto& timer : m_timer)
            {
                if (timer)
                {
                    timer->cancel();
                    timer.reset();
                }
            }
        };
        if (onWorker())
        {
            release();
        }
        else
        {
            // Round 0 cancels and drops the timers on the service thread. Round 1 posts an empty
            // marker and waits for it before returning. Each round waits on its own future, so the
            // locals it captures by reference stay valid.
            for (int round = 0; round < 2; ++round)
            {
                boost::promise<void> ran;
                boost::future<void> done = ran.get_future();
                m_ioService->post([&ran, &release, round] {
                    if (round == 0)
                    {
                        release();
                    }
                    ran.set_value();
                });
                done.wait();
            }
        }
    }
    QTH_LOG(TRACE) << "IO stopped";
}

void QuobelTunnelHandler::workerThread()
{
    QTH_LOG(TRACE) << "Worker service thread started";
    try
    {
        m_ioService->run();
    }
    catch (const boost::thread_interrupted&)
    {
        QTH_LOG(TRACE) << "QuobelTunnelHandler worker thread was stopped";
    }
    catch (const std::exception& e)
    {
        QTH_LOG(ERROR) << "Unexpected exception caught in QuobelTunnelHandler worker thread: " << e.what();
    }
    catch (...)
    {
        QTH_LOG(ERROR) << "Unexpected exception caught in QuobelTunnelHandler worker thread: unknown";
    }
}

bool QuobelTunnelHandler::onWorker() const
{
    // On the shared service this is the thread that ran the constructor's posted setup; otherwise
    // it is the handler's own worker thread.
    return boost::this_thread::get_id() == m_workerId;
}

void QuobelTunnelHandler::post(const std::function<void()>& work)
{
    // m_stopped is checked when work is posted and again when it runs, so work queued before stop
    // is dropped.
    if (m_stopped)
    {
        return;
    }
    m_ioService->post([this, work] {
        if (!m_stopped)
        {
            work();
        }
    });
}

void QuobelTunnelHandler::drain()
{
    if (m_stopped || onWorker())
    {
        return;
    }
    // Waits up to 10 seconds for a posted marker, so work queued earlier has run. It is skipped on
    // the worker, which would wait on itself. The promise is shared because a timed-out wait
    // leaves the lambda holding it after this call returns.
    boost::shared_ptr<boost::promise<void>> ran(new boost::promise<void>());
    boost::future<void> done = ran->get_future();
    m_ioService->post([ran] { ran->set_value(); });
    done.wait_for(boost::chrono::seconds(10));
}

void QuobelTunnelHandler::report(TunnelHandlerEventType type)
{
    // Nothing is reported before init sets a state machine, or after stop.
    if (m_stateMachine != nullptr && !m_stopped)
    {
        m_stateMachine->notifyTunnelHandlerEvent(type);
    }
}

void QuobelTunnelHandler::setStableWindowCount(int samples)
{
    // Called with m_mutex held: the weight logic's lock is taken on the worker
    // with m_mutex released, never the other way round.
    post([this, samples] {
        if (m_weightLogic != nullptr)
        {
            m_weightLogic->setStableWindowCount(samples);
        }
    });
}

void QuobelTunnelHandler::notifyHandleArticle(int articles, int weight)
{
    // Requests for zero or fewer articles are ignored. The weight stored here is what
    // checkInfeedRestart compares later stable weights against.
    if (articles <= 0 || m_stopped)
    {
        return;
    }
    Lock lock(m_mutex);
    m_handledWeight = weight;
    requestInfeedStart(articles);
}

void QuobelTunnelHandler::runEntry()
{
    if (m_stopped)
    {
        return;
    }
    QTH_LOG(TRACE) << "Start entry belt";
    // Failure to start the belt is only logged; the state machine continues as if it ran.
    if (!m_controlBoard->setBeltSpeed(ControlBoardTypes::BI_infeed_belt, ControlBoardTypes::BS_high, 100))
    {
        QTH_LOG(ERROR) << "Error starting entry belt";
    }
}

void QuobelTunnelHandler::stopEntry()
{
    if (m_stopped)
    {
        return;
    }
    Lock lock(m_mutex);
    QTH_LOG(TRACE) << "Stop infeed belt";
    if (!m_controlBoard->setBeltSpeed(ControlBoardTypes::BI_infeed_belt, ControlBoardTypes::BS_zero, 100))
    {
        QTH_LOG(ERROR) << "Error stopping entry belt";
    }
}

void QuobelTunnelHandler::runExit()
{
    if (m_exitLogic != nullptr && !m_stopped)
    {
        m_exitLogic->run();
    }
}

void QuobelTunnelHandler::setState(TunnelState state)
{
    // The new state's entry actions run first and the state is stored last, so during them m_state
    // still holds the old state.
    m_previousState = m_state;
    QTH_LOG(TRACE) << "SetState. Old=" << static_cast<int>(m_previousState) << " New=" << static_cast<int>(state);
    switch (state)
    {
    case IDLE:
        stopEntry();
        break;
    case AWAITING:
        setStableWindowCount(m_stableWindowSamples);
        armTimer(AWAIT_TIMER, kAwaitMs);
        break;
    case PASSING:
        armTimer(PASSING_TIMER, kPassingMs);
        // The bag timer is armed only for a scanned cycle with at most one article to push. Its
        // expiry stops the entry belt without changing state.
        if (m_articleScanned && m_articlesToPush <= 1)
        {
            QTH_LOG(TRACE) << "Start bag article protection timer";
            armTimer(PASSING_BAG_TIMER, kPassingBagMs);
        }
        break;
    case PASSED:
        QTH_LOG(TRACE) << "Tunnel in passed. m_articlesToPush=" << m_articlesToPush;
        armTimer(PASSED_TIMER, kPassedMs);
        break;
    case STABILIZING:
        // The count is cleared only when stabilizing after a passage. Coming from AWAITING, it
        // survives so checkStableWeight can restart the infeed.
        if (m_previousState == PASSING || m_previousState == PASSED)
        {
            QTH_LOG(TRACE) << "Clear articlesToPush counter";
            m_articlesToPush = 0;
        }
        stopEntry();
        m_weightChanging = false;
        armTimer(STABILIZING_TIMER, kStabilizingMs);
        break;
    }
    m_state = state;
}

bool QuobelTunnelHandler::requestInfeedStart(int articles)
{
    if (m_stopped)
    {
        return false;
    }
    Lock lock(m_mutex);
    // A call with 0 articles is the restart path; it succeeds only when articles are left over
    // from an earlier request.
    if (articles == 0 && m_articlesToPush <= 0)
    {
        m_articlesToPush = 0;
        QTH_LOG(TRACE) << "Request infeed start but no articles to push";
        return false;
    }
    // Outside IDLE the requested articles are not added to the count.
    if (m_state != IDLE)
    {
        QTH_LOG(TRACE) << "Request infeed start is called in state=" << static_cast<int>(m_state);
        return false;
    }
    runEntry();
    m_articlesToPush += articles;
    // A light-curtain block seen during STABILIZING means the article is already in the tunnel, so
    // the handler goes straight to PASSING with the exit running.
    if (m_lightCurtainBlocked)
    {
        QTH_LOG(TRACE) << "Request infeed start when LC already blocked. ArticlesToPushCounter=" << m_articlesToPush;
        runExit();
        setState(PASSING);
    }
    else
    {
        QTH_LOG(TRACE) << "Request infeed start. ArticlesToPushCounter=" << m_articlesToPush;
        setState(AWAITING);
    }
    m_lightCurtainBlocked = false;
    m_articleScanned = false;
    return true;
}

void QuobelTunnelHandler::checkInfeedRestart(int weight)
{
    // Computed in long long so the difference cannot overflow int. Example with tolerance 5: a
    // handled weight of 500 and a stable weight of 497 restart the infeed; 505 does not.
    const long long difference = static_cast<long long>(m_handledWeight) - weight;
    if (std::llabs(difference) < m_infeedRestartTolerance)
    {
        SCO_LOG("SecurityLevelHandlerBase", INFO) << "No passed articles and no diff. Continue running infeed";
        requestInfeedStart(0);
    }
}

bool QuobelTunnelHandler::checkStableWeight(int weight, bool& countDiffFromZero)
{
    if (m_stopped)
    {
        // After stop, every stable weight is accepted without changing anything.
        return true;
    }
    Lock lock(m_mutex);
    m_lastStableWeight = weight;
    switch (m_state)
    {
    case STABILIZING:
    {
        QTH_LOG(TRACE) << "Stable weight received in Stabilizing state";
        // Must be read before setState(IDLE) overwrites m_previousState. Only a stabilization that
        // began in AWAITING with articles left can restart.
        const bool restart = m_previousState == AWAITING && m_articlesToPush > 0;
        cancelTimer(STABILIZING_TIMER);
        setState(IDLE);
        if (restart)
        {
            checkInfeedRestart(weight);
            countDiffFromZero = false;
        }
        else
        {
            countDiffFromZero = true;
        }
        return true;
    }
    case PASSED:
        // PASSED accepts only a stable weight near zero; any other weight returns false and leaves
        // the state as it is.
        if (weight >= -kPassedZeroTolerance && weight <= kPassedZeroTolerance)
        {
            QTH_LOG(TRACE) << "Stable weight received in Passed state. Go to Idle";
            m_articlesToPush = 0;
            setState(IDLE);
            cancelTimer(PASSED_TIMER);
            countDiffFromZero = true;
            return true;
        }
        QTH_LOG(TRACE) << "Not in correct state to receive new stable weight";
        return false;
    case IDLE:
        // In IDLE, every stable weight checks whether leftover articles justify restarting the
        // infeed.
        checkInfeedRestart(weight);
        countDiffFromZero = false;
        return true;
    default:
        QTH_LOG(TRACE) << "Not in correct state to receive new stable weight";
        return false;
    }
}

void QuobelTunnelHandler::notifyChangingWeight(int diff)
{
    // Arrives under the weight logic's lock: hand it over, take nothing here.
    post([this, diff] { processChangingWeight(diff); });
}

void QuobelTunnelHandler::processChangingWeight(int diff)
{
    Lock lock(m_mutex);
    // Set in every state. setState(STABILIZING) clears it, and articleStabilizingTimeout reads it
    // to decide whether to keep waiting.
    m_weightChanging = true;
    if (m_state != AWAITING)
    {
        return;
    }
    // The allowed wobble is 1% of the last stable weight, but at least 10. Example: 2500 gives 25,
    // and 600 gives 6, raised to 10. Larger changes end the await and start stabilizing.
    int maxOsc = static_cast<int>(static_cast<long long>(m_lastStableWeight) / 100);
    if (maxOsc < 10)
    {
        maxOsc = 10;
    }
    QTH_LOG(TRACE) << "Article Awaiting changing weight. diff=" << diff << "MaxOsc=" << maxOsc;
    if (std::llabs(static_cast<long long>(diff)) <= maxOsc)
    {
        return;
    }
    cancelTimer(AWAIT_TIMER);
    setState(STABILIZING);
}

void QuobelTunnelHandler::lightCurtainEnter()
{
    QTH_LOG(TRACE) << "Received LightCurtain enter trigger.";
    post([this] { processLightCurtainEnter(); });
}

void QuobelTunnelHandler::lightCurtainLeave()
{
    QTH_LOG(TRACE) << "Received LightCurtain leave trigger.";
    post([this] { processLightCurtainLeave(); });
}

void QuobelTunnelHandler::processLightCurtainEnter()
{
    Lock lock(m_mutex);
    switch (m_state)
    {
    case IDLE:
        // A curtain entry while nothing is expected is reported as an abuse event.
        QTH_LOG(TRACE) << "LightCurtainEvent in Idle mode. Raise UCL abuse";
        report(TUNNEL_EVENT_UCL);
        break;
    case AWAITING:
        runExit();
        QTH_LOG(TRACE) << "Received Light curtain trigger when article is awaited. Set state to PASSING";
        setState(PASSING);
        cancelTimer(AWAIT_TIMER);
        break;
    case PASSED:
        runExit();
        QTH_LOG(TRACE) << "Received Light curtain trigger when article has passed. Re-set state to PASSING";
        setState(PASSING);
        cancelTimer(PASSED_TIMER);
        break;
    case STABILIZING:
        runExit();
        QTH_LOG(TRACE) << "It is ok to get a lightcurtain trig in STABILIZING";
        // Remembered so that the next leave, or the next requestInfeedStart, accounts for the
        // blocking article.
        m_lightCurtainBlocked = true;
        break;
    default:
        QTH_LOG(TRACE) << "Received lightCurtainEnter in incorrect state=" << static_cast<int>(m_state);
        break;
    }
}

void QuobelTunnelHandler::processLightCurtainLeave()
{
    Lock lock(m_mutex);
    switch (m_state)
    {
    case PASSING:
        QTH_LOG(TRACE) << "Received lightCurtainLeave. Clear JAM timer";
        // Each leave in PASSING takes one article off the count. With articles left, the next
        // state is PASSED, which waits for the next article; otherwise it is STABILIZING.
        --m_articlesToPush;
        setState(m_articlesToPush > 0 ? PASSED : STABILIZING);
        cancelTimer(PASSING_TIMER);
        cancelTimer(PASSING_BAG_TIMER);
        break;
    case STABILIZING:
        if (m_lightCurtainBlocked)
        {
            m_lightCurtainBlocked = false;
            --m_articlesToPush;
        }
        break;
    default:
        QTH_LOG(TRACE) << "Received lightCurtainLeave in incorrect state=" << static_cast<int>(m_state)
                       << " Clear JAM timer";
        break;
    }
    // A leave with no article counted never drives the count below zero.
    if (m_articlesToPush < 0)
    {
        m_articlesToPush = 0;
    }
}

void QuobelTunnelHandler::lightCurtainDetails(int minPos, int minArea)
{
    // Both values must strictly exceed their thresholds, which stay 0 until init reads the
    // configuration.
    if (minPos > m_ufoThresholdHeight && minArea > m_ufoThresholdArea)
    {
        QTH_LOG(TRACE) << "UFO detected minPos=" << minPos << ", minArea=" << minArea;
        report(TUNNEL_EVENT_UFO);
    }
}

void QuobelTunnelHandler::notifyArticleScanned()
{
    Lock lock(m_mutex);
    if (m_state == IDLE || m_stopped)
    {
        return;
    }
    m_articleScanned = true;
    // The stable window is widened once a scan happens within a running cycle.
    setStableWindowCount(kScannedWindowSamples);
}

bool QuobelTunnelHandler::isIdle()
{
    Lock lock(m_mutex);
    return m_state == IDLE;
}

int QuobelTunnelHandler::getArticlesToPushCounter()
{
    Lock lock(m_mutex);
    return m_articlesToPush;
}

QuobelTunnelHandler::TunnelState QuobelTunnelHandler::getState()
{
    Lock lock(m_mutex);
    return m_state;
}

// Timers. Callers hold m_mutex.

void QuobelTunnelHandler::armTimer(TimerId id, int milliseconds)
{
    // The generation is bumped under the caller's lock. The arming step checks both the generation
    // and whether the timer still exists, because stop may already have dropped it.
    const uint64_t generation = ++m_generation[id];
    auto arm = [this, id, generation, milliseconds] {
        Lock lock(m_mutex);
        if (m_generation[id] != generation || !m_timer[id])
        {
            return;
        }
        m_timer[id]->expiresFromNow(boost::posix_time::milliseconds(milliseconds));
        // The expiry handler carries the generation it was armed with, so timerExpired can tell
        // whether it is stale.
        m_timer[id]->asyncWait([this, id, generation](const boost::system::error_code& error) {
            timerExpired(id, generation, error);
        });
    };
    if (onWorker())
    {
        arm();
    }
    else
    {
        post(arm);
    }
}

void QuobelTunnelHandler::cancelTimer(TimerId id)
{
    // Bumping the generation also stops an arm posted earlier from arming, and makes an expiry
    // already queued be ignored.
    const uint64_t generation = ++m_generation[id];
    // Posted, it may run after the worker has armed the timer again: that
    // newer arming is not this cancel's to end.
    auto cancel = [this, id, generation] {
        Lock lock(m_mutex);
        if (m_generation[id] != generation)
        {
            return;
        }
        if (m_timer[id])
        {
            m_timer[id]->cancel();
        }
    };
    if (onWorker())
    {
        cancel();
    }
    else
    {
        post(cancel);
    }
}

void QuobelTunnelHandler::timerExpired(TimerId id, uint64_t generation, const boost::system::error_code& error)
{
    Lock lock(m_mutex);
    if (m_stopped)
    {
        return;
    }
    // An expiry from an older generation is treated exactly like a cancelled wait.
    if (error == boost::asio::error::operation_aborted || generation != m_generation[id])
    {
        QTH_LOG(TRACE) << kTimerTexts[id].canceled;
        return;
    }
    if (error)
    {
        QTH_LOG(ERROR) << kTimerTexts[id].error << error.category().name() << ":" << error.value();
        return;
    }
    switch (id)
    {
    case AWAIT_TIMER:
        articleAwaitTimeout();
        break;
    case PASSING_TIMER:
        articlePassingTimeout();
        break;
    case PASSING_BAG_TIMER:
        articlePassingBagTimeout();
        break;
    case PASSED_TIMER:
        articlePassedTimeout();
        break;
    case STABILIZING_TIMER:
        articleStabilizingTimeout();
        break;
    default:
        break;
    }
}

void QuobelTunnelHandler::articleAwaitTimeout()
{
    QTH_LOG(TRACE) << "Timeout waiting for LightCurtain enter event. Notify passing articles count=0";
    setState(IDLE);
    m_articlesToPush = 0;
    // Clearing the handled weight keeps checkInfeedRestart from restarting on the old weight.
    m_handledWeight = 0;
    report(TUNNEL_EVENT_INFEED_TIMED_OUT);
}

void QuobelTunnelHandler::articlePassingTimeout()
{
    QTH_LOG(TRACE) << "Timeout waiting for LightCurtain leave event. Raise JAM flag";
    m_articlesToPush = 0;
    m_handledWeight = 0;
    // The timeout event is reported before the state returns to IDLE, and the jam event after it.
    report(TUNNEL_EVENT_INFEED_TIMED_OUT);
    setState(IDLE);
    report(TUNNEL_EVENT_JAM);
}

void QuobelTunnelHandler::articlePassingBagTimeout()
{
    QTH_LOG(DEBUG) << "ArticlePassing Bag Timerout";
    // Only the belt stops; the passing timer and state remain active.
    stopEntry();
}

void QuobelTunnelHandler::articlePassedTimeout()
{
    QTH_LOG(TRACE) << "Article passed timed out";
    // The handler goes straight to STABILIZING with no articles left, so a stable weight from
    // there ends in IDLE without a restart.
    setState(STABILIZING);
    m_articlesToPush = 0;
}

void QuobelTunnelHandler::articleStabilizingTimeout()
{
    // While the weight is still changing, the stabilizing timer is re-armed. setState clears
    // m_weightChanging, so each extension needs another changing-weight event during the new wait.
    if (m_state == STABILIZING && m_weightChanging)
    {
        setState(STABILIZING);
        QTH_LOG(TRACE) << "Scale is still stabilizing. Wait.";
        return;
    }
    QTH_LOG(TRACE) << "AricleStabilizing timed out. Stop";
    setState(IDLE);
    m_articlesToPush = 0;
    m_handledWeight = 0;
    report(TUNNEL_EVENT_INFEED_TIMED_OUT);
}

} // namespace sco
} // namespace zarn
