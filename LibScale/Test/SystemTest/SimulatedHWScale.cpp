/*
 * Simulates a weighing scale. A tick thread adds a per-tick step to the current weight until it
 * reaches the goal set by setWeight, optionally adds a sine swing, and reports the rounded value
 * through the weight callback under m_mutex. setUnstable arms a deadline timer on an io_service
 * that a separate I/O thread runs, and its expiry ends the swing. start creates the tick thread
 * only once and not after stop. Both stop and the destructor end in stopIo, which runs its body at
 * most once and joins the tick thread before the I/O thread.
 */
#include "LibScale/Test/SystemTest/SimulatedHWScale.h"

#include <cmath>
#include <exception>
#include <sstream>

#include <boost/asio/error.hpp>

#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace test {

namespace {
const char* const Component = "SimulatedHWScale";
const char* const SimComponent = "Scale_Sim";
const double Pi = 3.14159265358979323846;
} // namespace

// Static, so every unstable scale advances the same phase, each by 30 per tick.
std::atomic<uint32_t> SimulatedHWScale::m_unstableTime(0);

// A tick of 0 becomes 1 ms, so the division in setWeight stays finite and the tick thread always
// waits. The work object keeps m_ioService.run from returning while no handler is queued.
// m_unstableState -1 means no swing.
SimulatedHWScale::SimulatedHWScale(unsigned tickMs)
    : m_tickMs(tickMs == 0 ? 1 : tickMs)
    , m_work(new boost::asio::io_service::work(m_ioService))
    , m_unstableTimer(m_ioService)
    , m_weightDouble(0.0)
    , m_goalWeight(0)
    , m_weightStep(0.0)
    , m_unstableAmplitude(0)
    , m_unstableState(-1)
    , m_unstableGeneration(0)
    , m_smallStep(false)
    , m_previousSmallStep(false)
    , m_stopped(false)
    , m_notStarted(true)
    , m_firmwareVersion("1.0")
    , m_certified(false)
    , m_ioStopped(false)
{
    // The I/O thread starts with the object, so a timer posted by setUnstable is served even
    // before start.
    m_ioThread = boost::thread(&SimulatedHWScale::ioThread, this);
}

SimulatedHWScale::~SimulatedHWScale()
{
    // Everything, including stopIo's self-join errors, is swallowed so the destructor never
    // throws.
    try
    {
        SCO_LOG(SimComponent, DEBUG) << "Destructor";
        m_stopped = true;
        stopIo();
    }
    catch (...)
    {
    }
}

void SimulatedHWScale::ioThread()
{
    std::ostringstream id;
    id << std::hex << boost::this_thread::get_id();
    SCO_LOG(Component, DEBUG) << "ioThread id: " << id.str();
    SCO_LOG(Component, TRACE) << "IO service thread started";
    // After an exception the loop re-enters run, because stopped() only turns true once stopIo
    // stops the service.
    while (!m_ioService.stopped())
    {
        try
        {
            m_ioService.run();
        }
        catch (const boost::thread_interrupted&)
        {
            SCO_LOG(Component, TRACE) << "IO service thread was stopped";
            return;
        }
        catch (const std::exception& e)
        {
            // A failed tick must not end the simulation.
            SCO_LOG(Component, ERROR) << "Unexpected exception caught in IO service thread: " << e.what();
        }
    }
}

bool SimulatedHWScale::init(const std::string& id, const std::string& port, bool)
{
    // The overload limit of 25000 is reported before m_mutex is taken, so a callback that calls a
    // locking method of this scale does not deadlock.
    if (m_reportOverloadLimit)
    {
        m_reportOverloadLimit(id, 25000);
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_portName = port;
    // Read without the lock through getId: set once, never rewritten.
    if (m_id.empty())
    {
        m_id = id;
    }
    m_certified = false;
    return true;
}

bool SimulatedHWScale::start(bool)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A second start, or a start after stop, creates no thread and still returns true.
    if (m_notStarted && !m_stopped)
    {
        m_notStarted = false;
        m_tickThread = std::thread(&SimulatedHWScale::tickThread, this);
    }
    return true;
}

void SimulatedHWScale::tickThread()
{
    // A tick from the end of the previous one, as a timer armed after it. The
    // sleep holds no lock: a condition variable's would cost a wake-up call
    // on the lock at every tick.
    while (!m_tickStop.wait(std::chrono::milliseconds(m_tickMs)))
    {
        // Each tick runs whole under the lock, so setWeight, tare and the swing handler never see
        // half a tick. m_stopped is checked again here because stop may set it while the thread
        // sleeps.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopped)
        {
            return;
        }
        weightTick();
    }
}

bool SimulatedHWScale::stop()
{
    try
    {
        SCO_LOG(SimComponent, DEBUG) << "Stopping scale communication";
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Setting the flag under the lock means no tick that starts after this line will run
            // weightTick.
            m_stopped = true;
        }
        // A self-join runtime_error from stopIo ends up in the catch below; stop still returns
        // true.
        stopIo();
    }
    catch (const std::exception& e)
    {
        SCO_LOG(SimComponent, ERROR) << "Unexpected exception caught in Scale_Sim stop: " << e.what();
    }
    SCO_LOG(SimComponent, TRACE) << "Scale communication stopped";
    return true;
}

// The timer needs no cancel: with the I/O thread joined no handler runs, and
// it goes with the object.
void SimulatedHWScale::stopIo()
{
    // Interruption is disabled so a caller on a boost thread cannot be interrupted inside the
    // joins below.
    boost::this_thread::disable_interruption noInterruption;
    std::lock_guard<std::mutex> lock(m_stopMutex);
    // m_stopMutex with m_ioStopped lets the body run once, even when stop and the destructor both
    // call it or two threads race.
    if (m_ioStopped)
    {
        return;
    }
    m_ioStopped = true;
    {
        std::lock_guard<std::mutex> weightLock(m_mutex);
        m_stopped = true;
    }
    // Raising the latch ends the tick thread's sleep at once instead of after up to one tick.
    m_tickStop.raise();
    if (m_tickThread.joinable())
    {
        // Called from the tick thread, join would wait on itself, so it throws instead.
        // m_ioStopped is already true, so a later call returns without joining.
        if (m_tickThread.get_id() == std::this_thread::get_id())
        {
            throw std::runtime_error("the tick thread cannot join itself");
        }
        m_tickThread.join();
        SCO_LOG(SimComponent, TRACE) << "Stopping IO: tickThread.join() finished";
    }
    // stop makes run return and stopped() true, so ioThread's loop ends; the posted swing handlers
    // still pending are not run.
    m_ioService.stop();
    SCO_LOG(SimComponent, TRACE) << "Stopping IO: ioService.stop() finished";
    m_work.reset();
    SCO_LOG(SimComponent, TRACE) << "Stopping IO: work-reset() finished";
    m_ioThread.interrupt();
    SCO_LOG(SimComponent, TRACE) << "Stopping IO: ioThread.interrupt() finished";
    // Same guard for a call from an io_service handler.
    if (m_ioThread.get_id() == boost::this_thread::get_id())
    {
        throw std::runtime_error("the I/O thread cannot join itself");
    }
    m_ioThread.join();
    SCO_LOG(SimComponent, TRACE) << "Stopping IO: m_ioThread.join() finished";
}

bool SimulatedHWScale::closeSerialPort()
{
    return true;
}

void SimulatedHWScale::setReportWeightFunction(const ReportWeightFunction& callback)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_reportWeight = callback;
}

void SimulatedHWScale::setReportWeightAndPriceFunction(const ReportWeightAndPriceFunction& callback)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_reportWeightAndPrice = callback;
}

void SimulatedHWScale::setReportOverloadFunction(const ReportOverloadFunction& callback)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_reportOverload = callback;
}

void SimulatedHWScale::setReportOverloadLimitFunction(const ReportOverloadLimitFunction& callback)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_reportOverloadLimit = callback;
}

bool SimulatedHWScale::tare()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Zeroing the step also ends a ramp in progress; the swing and the small-step flags are left
    // as they are.
    m_weightDouble = 0.0;
    m_weightStep = 0.0;
    m_goalWeight = 0;
    return true;
}

bool SimulatedHWScale::secureTare()
{
    return tare();
}

bool SimulatedHWScale::ping()
{
    return true;
}

void SimulatedHWScale::reconnect() {}

int SimulatedHWScale::getScaleStatus()
{
    return 0;
}

std::string SimulatedHWScale::getFirmwareVersion()
{
    return m_firmwareVersion;
}

const std::string& SimulatedHWScale::getPortName()
{
    return m_portName;
}

const std::string& SimulatedHWScale::getId()
{
    return m_id;
}

bool SimulatedHWScale::isCertified()
{
    return m_certified;
}

void SimulatedHWScale::setUnitPrice(int) {}

bool SimulatedHWScale::sendAutomaticWeighingCommand(ScaleInterface::AutoWeighingCommand)
{
    return true;
}

bool SimulatedHWScale::requestCertifiedWeight()
{
    // Certified weighing is not simulated; the request always fails.
    return false;
}

bool SimulatedHWScale::setWeight(int weight, unsigned int time)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    SCO_LOG(Component, DEBUG) << "Setting weight to " << weight << " in " << time << " ms";
    // The difference is taken from the previous goal, not from the current weight, so a goal
    // changed mid-ramp gets a step sized from the old goal.
    const double difference = static_cast<double>(weight) - m_goalWeight;
    // A change of at most 3 g counts as a small step. weightTick shows it as 5 g above the weight
    // for one tick and then as the goal. A second small step in a row gets no overshoot, because
    // m_previousSmallStep is still true.
    m_smallStep = difference >= -3.0 && difference <= 3.0;
    const unsigned int duration = time < m_tickMs ? m_tickMs : time;
    // Example: goal 0 to 1000 in 300 ms with 30 ms ticks is 300/30 = 10 ticks, so the step is 100
    // g a tick. A time under one tick is raised to one tick, so the goal is reached on the next
    // tick.
    m_weightStep = difference / (duration / static_cast<double>(m_tickMs));
    SCO_LOG(Component, DEBUG) << "m_weightStep =  " << m_weightStep;
    m_goalWeight = weight;
    return true;
}

bool SimulatedHWScale::setUnstable(int amplitude, int duration)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The swing is active while m_unstableState is 0 or more; a negative duration ends it on the
    // next tick.
    m_unstableState = duration;
    m_unstableAmplitude = amplitude;
    if (duration > 0)
    {
        // Only a positive duration arms the timer and bumps the generation; the handler acts only
        // if no later timer was armed since. expires_from_now cancels a pending wait, which
        // arrives as operation_aborted.
        const uint64_t generation = ++m_unstableGeneration;
        // The timer is only ever touched inside handlers on the I/O thread, reached here through
        // post.
        m_ioService.post([this, generation, duration] {
            m_unstableTimer.expires_from_now(boost::posix_time::seconds(duration));
            m_unstableTimer.async_wait([this, generation](const boost::system::error_code& error) {
                unstableTimeoutHandler(generation, error);
            });
        });
    }
    return true;
}

void SimulatedHWScale::unstableTimeoutHandler(uint64_t generation, const boost::system::error_code& error)
{
    if (error == boost::asio::error::operation_aborted)
    {
        SCO_LOG(Component, TRACE) << "Unstable timeout timer canceled";
        return;
    }
    if (error)
    {
        SCO_LOG(Component, ERROR) << "Unstable timeout timer error: " << error.category().name() << ":"
                                  << error.value();
        return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // A timer that expired after a newer one was armed matches no longer and leaves the swing on.
    if (generation != m_unstableGeneration)
    {
        return;
    }
    SCO_LOG(Component, ERROR) << "Unstable timeout";
    m_unstableState = -1;
}

void SimulatedHWScale::weightTick()
{
    try
    {
        m_weightDouble += m_weightStep;
        // Overshoot past the goal in the step's direction is cut back to the goal, and the step is
        // zeroed. Example: step 30 from 980 toward 1000 gives 1010, clamped to 1000.
        if ((m_weightStep > 0 && m_weightDouble > m_goalWeight) || (m_weightStep < 0 && m_weightDouble < m_goalWeight))
        {
            m_weightDouble = m_goalWeight;
            m_weightStep = 0;
            SCO_LOG(Component, TRACE) << "m_weightDouble clamped";
        }
        if (m_smallStep)
        {
            if (m_previousSmallStep)
            {
                m_weightDouble = m_goalWeight;
            }
            else
            {
                // First tick of a small step: 5 g above the weight, e.g. goal 1002 from 1000
                // reports about 1005 and then 1002.
                m_weightDouble += 5.0;
            }
        }
        m_previousSmallStep = m_smallStep;
        double output = m_weightDouble;
        if (m_unstableState >= 0)
        {
            uint32_t phase = m_unstableTime.load();
            // Advance by 30, wrapping to 0 near the top of the range so phase + 30 never
            // overflows. The compare-exchange loop makes the read-and-advance atomic across
            // scales, each of which holds only its own m_mutex.
            while (!m_unstableTime.compare_exchange_weak(phase, phase > 4294967264u ? 0u : phase + 30u))
            {
            }
            // Period of 500 phase units. With one unstable scale that is about 16.7 ticks; phase
            // 125 gives sin(π/2) = 1, the full amplitude.
            const double amplitude = std::sin(phase * 2.0 * Pi / 500.0) * m_unstableAmplitude;
            output = m_weightDouble + amplitude;
            SCO_LOG(SimComponent, TRACE) << "unstable ampl = " << amplitude << "  weightAdjustedDouble = " << output;
        }
        if (m_reportWeight)
        {
            // Adding 0.5 before truncation rounds to the nearest gram for positive weights: 999.6
            // reports 1000 and 999.4 reports 999.
            m_reportWeight(m_id, static_cast<int>(output + 0.5));
        }
    }
    catch (const std::exception& e)
    {
        // A failed tick must not end the simulation.
        SCO_LOG(Component, ERROR) << "Unexpected exception caught in weight tick: " << e.what();
    }
}

} // namespace test
} // namespace sco
} // namespace zarn
