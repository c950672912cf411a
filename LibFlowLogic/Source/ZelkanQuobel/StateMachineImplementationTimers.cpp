/*
 * Drives the state machine's timers and its queue of held stable weights. Timer set-up and cancels
 * are posted through postTimerWork onto the timer service's I/O service, and completions run
 * through guardedHandler. Both capture a weak_ptr to m_guard, do nothing once it can no longer be
 * locked, and keep exceptions off that thread via runGuarded. Completions become queued events:
 * the one-second tick becomes TimerEvent, and the jam and low-weight timers become their events.
 * The occupied timer triggers a light-tower update instead. Held stable weights are collected
 * under m_delayedWeightsMutex and replayed one by one on a separate worker.
 */
#include <atomic>

#include <boost/bind/bind.hpp>
#include <boost/thread/future.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/Events.h"
#include "LibFlowLogic/Source/ZelkanQuobel/FlowTimerService.h"
#include "LibFlowLogic/Source/ZelkanQuobel/Machine.h"
#include "LibFlowLogic/Source/ZelkanQuobel/StateMachineImplementation.h"
#include "LibLogger/Source/Logger.h"
#include "LibUtilities/Source/IoServiceWorkClass.h"

namespace zarn {
namespace sco {
namespace flowLogic {

#define SM_LOG(level) SCO_LOG("StateMachineImplementation", level)

// One second, the step by which the tick timer re-arms.
const boost::posix_time::time_duration StateMachineImplementation::m_timer_interval =
    boost::posix_time::microseconds(1000000);

namespace {
// One count for the process.
std::atomic<int> s_tickCounter(0);
// isCancellation matches this value only together with system_category. A cancelled wait stops the
// tick without re-arming and is logged at most at trace by the other handlers.
const int kCancelled = 125;

// Nothing of ours may end the I/O service's thread.
void runGuarded(const boost::function<void()>& work)
{
    // A std::exception is logged with its message and anything else without one; either way the
    // exception ends here.
    try
    {
        work();
    }
    catch (const std::exception& e)
    {
        SM_LOG(ERROR) << "Unexpected exception caught in StateMachineImplementation timer handler " << e.what();
    }
    catch (...)
    {
        SM_LOG(ERROR) << "Unexpected exception caught in StateMachineImplementation timer handler";
    }
}

bool isCancellation(const boost::system::error_code& error)
{
    return error.value() == kCancelled && error.category() == boost::system::system_category();
}
} // namespace


// Timer work runs on the timer service's I/O service, and only while the
// front has not stopped.
void StateMachineImplementation::postTimerWork(const boost::function<void()>& work)
{
    // The guard is read under m_sharedMutex and only a weak reference is captured, so queued work
    // does not keep the guard alive. Work whose guard is gone by run time is dropped.
    boost::weak_ptr<Guard> weak;
    {
        boost::lock_guard<boost::mutex> lock(m_sharedMutex);
        weak = m_guard;
    }
    m_timers->ioService().post([weak, work] {
        boost::shared_ptr<Guard> alive = weak.lock();
        if (alive)
        {
            runGuarded(work);
        }
    });
}

boost::function<void(const boost::system::error_code&)>
StateMachineImplementation::guardedHandler(void (StateMachineImplementation::*handler)(const boost::system::error_code&))
{
    boost::weak_ptr<Guard> weak;
    {
        boost::lock_guard<boost::mutex> lock(m_sharedMutex);
        weak = m_guard;
    }
    // Raw this is captured next to the weak guard, and the guard check is what keeps a late
    // completion from using the machine. Capturing error by reference works because runGuarded
    // calls the inner lambda before returning.
    return [this, weak, handler](const boost::system::error_code& error) {
        boost::shared_ptr<Guard> alive = weak.lock();
        if (alive)
        {
            runGuarded([this, handler, &error] { (this->*handler)(error); });
        }
    };
}

// Every completion except a cancel re-arms, error or not, unless m_stopping is set.
void StateMachineImplementation::timer(const boost::system::error_code& error)
{
    // A cancelled wait is the stop's doing: nothing to report, nothing to arm.
    if (isCancellation(error))
    {
        return;
    }
    if (error)
    {
        // A failing tick repeats every second; one line a minute is enough.
        const boost::posix_time::ptime now = m_timers->now();
        // An unset m_lastTickErrorLog logs at once. For errors at 0 s, 30 s and 60 s, only the
        // first and third are logged.
        if (m_lastTickErrorLog.is_not_a_date_time() || now - m_lastTickErrorLog >= boost::posix_time::minutes(1))
        {
            m_lastTickErrorLog = now;
            SM_LOG(ERROR) << "Timer error: " << error.category().name() << ":" << error.value();
        }
    }
    else
    {
        // Only a clean tick queues TimerEvent. The post-increment numbers ticks 0, 1, 2, ...
        // across the process.
        queueEvent(new TimerEvent(s_tickCounter++));
    }
    if (m_stopping)
    {
        return;
    }
    // On the one-second grid, not from now: no drift.
    m_tickTimer->expiresAt(m_tickTimer->expiresAt() + m_timer_interval);
    // A handler running late, say at 5.3 s for a 5 s expiry, still gets 6 s as its next expiry.
    // Each new wait passes the guard check again.
    m_tickTimer->asyncWait(guardedHandler(&StateMachineImplementation::timer));
}

// Expiry queues JamEvent; a cancel logs at trace, and any other error logs at error.
void StateMachineImplementation::jamTimer(const boost::system::error_code& error)
{
    if (!error)
    {
        SM_LOG(TRACE) << "Timeout waiting for LightCurtain leave event";
        SM_LOG(TRACE) << "Send JAM event";
        queueEvent(new JamEvent());
    }
    else if (isCancellation(error))
    {
        SM_LOG(TRACE) << "Cancel jamTimer";
    }
    else
    {
        SM_LOG(ERROR) << "Jam Timer error: " << error.category().name() << ":" << error.value();
    }
}

void StateMachineImplementation::lowWeightBeltTimer(const boost::system::error_code& error)
{
    if (!error)
    {
        SM_LOG(TRACE) << "Queue LowWeightBeltTimerEvent";
        queueEvent(new LowWeightBeltTimerEvent());
    }
    else if (!isCancellation(error))
    {
        SM_LOG(ERROR) << "Low Weight Belt Timer error: " << error.category().name() << ":" << error.value();
    }
}

void StateMachineImplementation::lowWeightHandleTimer(const boost::system::error_code& error)
{
    if (!error)
    {
        SM_LOG(TRACE) << "Queue LowWeightHandleTimerEvent";
        queueEvent(new LowWeightHandleTimerEvent());
    }
    else if (!isCancellation(error))
    {
        SM_LOG(ERROR) << "Low Weight Handle Timer error: " << error.category().name() << ":" << error.value();
    }
}

// Any error, cancel included, skips the light-tower update.
void StateMachineImplementation::occupiedTimer(const boost::system::error_code& error)
{
    if (error)
    {
        return;
    }
    updateLightTower();
}

// m_exitOccupied is set at once on the caller's thread. The light-tower refresh comes one second
// after the posted work re-arms the timer.
void StateMachineImplementation::occupied(bool occupied)
{
    m_exitOccupied = occupied;
    postTimerWork([this] {
        m_occupiedTimer->expiresFromNow(boost::posix_time::seconds(1));
        m_occupiedTimer->asyncWait(guardedHandler(&StateMachineImplementation::occupiedTimer));
    });
}

// The delay counts from when the posted work runs, not from this call.
void StateMachineImplementation::setLowWeightBeltTimer(int milliseconds)
{
    postTimerWork([this, milliseconds] {
        m_lowWeightBeltTimer->expiresFromNow(boost::posix_time::milliseconds(milliseconds));
        m_lowWeightBeltTimer->asyncWait(guardedHandler(&StateMachineImplementation::lowWeightBeltTimer));
    });
}

void StateMachineImplementation::setLowWeightHandleTimer(int milliseconds)
{
    postTimerWork([this, milliseconds] {
        m_lowWeightHandleTimer->expiresFromNow(boost::posix_time::milliseconds(milliseconds));
        m_lowWeightHandleTimer->asyncWait(guardedHandler(&StateMachineImplementation::lowWeightHandleTimer));
    });
}

// The cancelled wait reaches lowWeightBeltTimer with the cancel error, which queues nothing.
void StateMachineImplementation::cancelLowWeightBeltTimer()
{
    postTimerWork([this] { m_lowWeightBeltTimer->cancel(); });
}

void StateMachineImplementation::cancelLowWeightHandleTimer()
{
    postTimerWork([this] { m_lowWeightHandleTimer->cancel(); });
}

// Held stable weights

void StateMachineImplementation::addDelayedStableWeight(const StableWeightEvent& event)
{
    // Only weight and diff are kept in the held copy.
    boost::lock_guard<boost::mutex> lock(m_delayedWeightsMutex);
    m_delayedStableWeights.push_back(StableWeightEvent(event.weight, event.diff));
}

int StateMachineImplementation::getNumberOfDelayedStableWeights()
{
    boost::lock_guard<boost::mutex> lock(m_delayedWeightsMutex);
    return static_cast<int>(m_delayedStableWeights.size());
}

// Copying the list for the worker and clearing it happen under one lock, so a weight added
// meanwhile joins the next batch. Without a worker, the held weights are dropped.
void StateMachineImplementation::handleDelayedStableWeights(std::string reason)
{
    boost::lock_guard<boost::mutex> lock(m_delayedWeightsMutex);
    SM_LOG(TRACE) << "queue call to sendDelayedStableWeights. Number of delayed stable weights: "
                  << m_delayedStableWeights.size() << ", reason: " << reason;
    if (m_delayedStableWeightWorker)
    {
        std::vector<StableWeightEvent> weights(m_delayedStableWeights);
        m_delayedStableWeightWorker->m_ioService->post(
            boost::bind(&StateMachineImplementation::sendDelayedStableWeights, this, weights, reason));
    }
    m_delayedStableWeights.clear();
}

// Runs on the worker and replays the weights in order. It waits up to delayedWeightWaitMs for each
// one, and a timeout only logs a warning before moving on.
void StateMachineImplementation::sendDelayedStableWeights(std::vector<StableWeightEvent> weights, std::string reason)
{
    for (std::size_t i = 0; i < weights.size(); ++i)
    {
        const StableWeightEvent& held = weights[i];
        SM_LOG(DEBUG) << "sendDelayedStableWeights(): send delayed stable weight [" << i << "] (weight: " << held.weight
                      << ", diff: " << held.diff << ") to state machine scheduler due to: " << reason;
        boost::shared_ptr<boost::promise<bool>> promise(new boost::promise<bool>());
        boost::future<bool> future = promise->get_future();
        boost::intrusive_ptr<const boost::statechart::event_base> event(
            new StableWeightEvent(held.weight, held.diff, promise, true));
        // The event holds the only share: its last release sets the value.
        promise.reset();
        queueEvent(event);
        // Both local shares are released before waiting, so the future's readiness depends only on
        // the queue handling the event.
        event.reset();
        if (future.wait_for(boost::chrono::milliseconds(m_environment.delayedWeightWaitMs)) !=
            boost::future_status::ready)
        {
            SM_LOG(WARNING) << "sendDelayedStableWeights(): failed to get future for delayed stable weight[" << i
                            << "] (weight: " << held.weight << ", diff: " << held.diff << ")";
        }
    }
    SM_LOG(TRACE) << "sendDelayedStableWeights(): successfully handled: " << weights.size()
                  << " delayed stable weights with reason: " << reason;
}

// Posts a task that sets done, then waits up to milliseconds for it; with no worker it returns
// true at once. The lock covers only the check and the post, and the value in answer is not used,
// only waitFor's return.
bool StateMachineImplementation::waitForDelayedStableWeightWorker(unsigned milliseconds)
{
    boost::shared_ptr<RequestOutcome> done(new RequestOutcome());
    {
        boost::lock_guard<boost::mutex> lock(m_delayedWeightsMutex);
        if (!m_delayedStableWeightWorker)
        {
            return true;
        }
        m_delayedStableWeightWorker->m_ioService->post([done] { done->set(true); });
    }
    bool answer = false;
    return done->waitFor(milliseconds, answer);
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
