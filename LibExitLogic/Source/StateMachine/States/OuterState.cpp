/*
 * The root state of every belt machine. It records sensor changes in the machine, arms a full
 * timer while sensors 1 and 2 are both on, and arms an empty timer while all three are off. It
 * keeps one timer per delayed run, and each one queues a RunExitEvent once the belt's sync time
 * has passed. IdleEvents from ArticleIdleState decide when a FULL or EMPTY seen by the sensors is
 * reported. One TimerGuard is shared by every timer here, and its mutex guards the timer list and
 * the flags that timer completions read and write.
 */
#include "LibExitLogic/Source/StateMachine/States/OuterState.h"

#include "LibExitLogic/Source/StateMachine/States/ArticleIdleState.h"
#include "LibExitLogic/Source/StateMachine/States/ArticleState.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace exitLogic {

namespace sc = boost::statechart;

// All timers share m_guard, so the single kill in the destructor stops every completion of this
// state.
OuterState::OuterState(my_context context)
    : my_base(context)
    , m_guard(std::make_shared<TimerGuard>())
    , m_packBeltFullTimer(outermost_context().clock(), m_guard)
    , m_packBeltEmptyTimer(outermost_context().clock(), m_guard)
    , m_sensor1Id(outermost_context().getSensor1Id())
    , m_sensor2Id(outermost_context().getSensor2Id())
    , m_sensor3Id(outermost_context().getSensor3Id())
    , m_beltName(outermost_context().getBeltName())
    , m_beltType(outermost_context().getBeltType())
    , m_idle(true)
    , m_fullAccordingToSensors(false)
    , m_emptyAccordingToSensors(false)
{
    SCO_LOG("ExitLogic", TRACE) << "Enter SingleLine Outer state" << ", BeltId:" << m_beltName;
}

// Callers must hold m_guard->mutex, as every caller shown here does.
size_t OuterState::pendingSyncTimersLocked() const
{
    size_t pending = 0;
    for (const std::shared_ptr<GuardedTimer>& timer : m_syncTimers)
    {
        pending += timer->pendingLocked() ? 1 : 0;
    }
    return pending;
}

OuterState::~OuterState()
{
    {
        std::lock_guard<std::mutex> lock(m_guard->mutex);
        const size_t pending = pendingSyncTimersLocked();
        if (pending == 0)
        {
            SCO_LOG("ExitLogic", TRACE) << "Leave SingleLine Outer state " << ", BeltId:" << m_beltName;
        }
        else
        {
            SCO_LOG("ExitLogic", DEBUG) << "Clear all active syncTimers before leaving SingleLine Outer state"
                                        << ", BeltId:" << m_beltName << ", syncTimer size(): " << pending;
        }
    }
    // From here on no completion acts; one at work has finished.
    m_guard->kill();
    m_syncTimers.clear();
}

// The plain generation overload is used here, so a stale delayed request is dropped without
// marking a cut.
sc::result OuterState::react(const DelayedRunExitEvent& event)
{
    SCO_LOG("ExitLogic", TRACE) << "DelayedRunExitEvent" << ", BeltId:" << m_beltName;
    const StopGeneration generation = event.stopGeneration;
    StateMachine& machine = outermost_context();
    // A run that a later stop overtook leaves the cut for the next run.
    if ((event.onlyIfCut && !machine.cutByStop()) || !machine.mayRun(generation))
    {
        return discard_event();
    }
    // Any run of this belt takes up what a stop cut.
    machine.takeCutByStop();
    // Each delayed run gets its own timer, and timers that already fired are pruned before the new
    // one is added.
    std::shared_ptr<GuardedTimer> timer = std::make_shared<GuardedTimer>(outermost_context().clock(), m_guard);
    {
        std::lock_guard<std::mutex> lock(m_guard->mutex);
        // Timers are made and dropped on this thread only: the expired ones go here.
        m_syncTimers.remove_if([](const std::shared_ptr<GuardedTimer>& old) { return !old->pendingLocked(); });
        m_syncTimers.push_back(timer);
    }
    // The cancel callback captures a copy of the name rather than this.
    const std::string name = m_beltName;
    // The expiry runs on the timer thread and queues a RunExitEvent with delayed set. The active
    // state then checks the generation again, and a refused run marks the belt cut.
    timer->start(
        outermost_context().getBeltSyncTime(),
        [this, generation]() {
            SCO_LOG("ExitLogic", TRACE) << "SyncTimerDone, post RunExitEvent" << ", BeltId:" << m_beltName;
            // A stop since the delayed run was asked for makes this run stale.
            outermost_context().queueOwnEvent(
                boost::intrusive_ptr<const sc::event_base>(new RunExitEvent(generation, true)));
        },
        [name]() { SCO_LOG("ExitLogic", TRACE) << "SyncTimer canceled" << ", BeltId:" << name; });
    // The request itself is consumed; the run arrives later as a RunExitEvent.
    return discard_event();
}

sc::result OuterState::react(const SensorOnEvent& event)
{
    processSensors(event.sensorId, true);
    return discard_event();
}

sc::result OuterState::react(const SensorOffEvent& event)
{
    processSensors(event.sensorId, false);
    return discard_event();
}

// Recorded exactly like a raw sensor-off.
sc::result OuterState::react(const ProcessedSensorOffEvent& event)
{
    processSensors(event.sensorId, false);
    return discard_event();
}

sc::result OuterState::react(const IdleEvent& event)
{
    // Copied under the lock, because timer completions write these flags; the status is then sent
    // without holding it.
    bool full = false;
    bool empty = false;
    {
        std::lock_guard<std::mutex> lock(m_guard->mutex);
        SCO_LOG("ExitLogic", TRACE) << "IdleEvent:" << event.idle << ", BeltId:" << m_beltName
                                    << ", fullAccordingToSensors: " << m_fullAccordingToSensors
                                    << ", emptyAccordingToSensors: " << m_emptyAccordingToSensors;
        m_idle = event.idle;
        full = m_fullAccordingToSensors;
        empty = m_emptyAccordingToSensors;
    }
    if (event.idle)
    {
        // FULL wins when both flags are set.
        if (full)
        {
            SCO_LOG("ExitLogic", DEBUG) << "PackBelt full and idle, notify obervers" << ", BeltId:" << m_beltName;
            outermost_context().notifyBeltStatus(m_beltType, FULL);
        }
        else if (empty)
        {
            SCO_LOG("ExitLogic", DEBUG) << "PackBelt empty and idle, notify obervers" << ", BeltId:" << m_beltName;
            outermost_context().notifyBeltStatus(m_beltType, EMPTY);
        }
    }
    return discard_event();
}

sc::result OuterState::react(const StartupDoneEvent&)
{
    outermost_context().startupDone();
    return discard_event();
}

// Reached only when no inner state consumed the stop, for example from ArticleIdleState.
sc::result OuterState::react(const StopExitEvent&)
{
    SCO_LOG("ExitLogic", TRACE) << "StopExitEvent: BeltId:" << m_beltName;
    {
        std::lock_guard<std::mutex> lock(m_guard->mutex);
        // A stop that cancels a pending delayed run marks the belt cut, so a later onlyIfCut
        // request can resume it.
        if (pendingSyncTimersLocked() != 0)
        {
            outermost_context().markCutByStop();
        }
    }
    outermost_context().stopBelt();
    clearSyncTimers();
    return discard_event();
}

void OuterState::clearSyncTimers()
{
    // The swap empties the list even when nothing is pending, dropping expired timers too.
    std::list<std::shared_ptr<GuardedTimer>> cancelled;
    {
        std::lock_guard<std::mutex> lock(m_guard->mutex);
        const size_t pending = pendingSyncTimersLocked();
        cancelled.swap(m_syncTimers);
        if (pending == 0)
        {
            return;
        }
        SCO_LOG("ExitLogic", DEBUG) << "Clear all active syncTimers" << ", BeltId:" << m_beltName
                                    << ", syncTimer size(): " << pending;
        // Under the guard: a completion already due can no longer run a delayed run.
        for (const std::shared_ptr<GuardedTimer>& timer : cancelled)
        {
            // Cancelled under the guard, so a completion that was already due can no longer queue
            // its run.
            timer->cancelLocked();
        }
    }
}

// Sensors of other belts are ignored and left out of the map.
void OuterState::processSensors(ControlBoardTypes::SensorIdType id, bool on)
{
    if (id != m_sensor1Id && id != m_sensor2Id && id != m_sensor3Id)
    {
        return;
    }
    SCO_LOG("ExitLogic", TRACE) << "processSensors" << ", BeltName:" << m_beltName << " sensorId: " << id
                                << " activated: " << on;
    StateMachine& machine = outermost_context();
    machine.setSensorState(id, on);

    // Example: sensor 1 on, then sensor 2 on arms the full timer; sensor 2 turning off later makes
    // cancel succeed and logs.
    if (machine.isSensor1On() && machine.isSensor2On())
    {
        SCO_LOG("ExitLogic", DEBUG) << "Pack belt sensors are full, arm timer" << ", BeltId:" << m_beltName;
        // The completion sets the flag and reports FULL at once, whether or not the belt is idle.
        m_packBeltFullTimer.start(machine.getBeltFullTimeout(), [this]() {
            SCO_LOG("ExitLogic", DEBUG) << "PackBelt sensors full timeout" << ", BeltId:" << m_beltName;
            m_fullAccordingToSensors = true;
            outermost_context().notifyBeltStatus(m_beltType, FULL);
        });
    }
    else if (m_packBeltFullTimer.cancel())
    {
        SCO_LOG("ExitLogic", DEBUG) << "Pack belt not full anymore" << ", BeltId:" << m_beltName;
    }

    if (!machine.isSensor1On() && !machine.isSensor2On() && !machine.isSensor3On())
    {
        SCO_LOG("ExitLogic", DEBUG) << "Pack belt sensors are empty, arm timer" << ", BeltId:" << m_beltName;
        m_packBeltEmptyTimer.start(machine.getBeltEmptyTimeout(), [this]() {
            SCO_LOG("ExitLogic", DEBUG) << "PackBelt sensors empty timeout" << ", BeltId:" << m_beltName;
            m_emptyAccordingToSensors = true;
            // While the belt runs, EMPTY is held back until ArticleIdleState's IdleEvent(true)
            // reports it.
            if (m_idle)
            {
                SCO_LOG("ExitLogic", DEBUG) << "PackBelt empty and idle, notify obervers" << ", BeltId:" << m_beltName;
                outermost_context().notifyBeltStatus(m_beltType, EMPTY);
            }
        });
    }
    else if (m_packBeltEmptyTimer.cancel())
    {
        SCO_LOG("ExitLogic", DEBUG) << "Pack belt not empty anymore" << ", BeltId:" << m_beltName;
    }

    // Every recorded change first reports SEMI, then clears both flags under the lock, so a FULL
    // or EMPTY flag lasts only until the next sensor change.
    machine.notifyBeltStatus(m_beltType, SEMI);
    std::lock_guard<std::mutex> lock(m_guard->mutex);
    m_fullAccordingToSensors = false;
    m_emptyAccordingToSensors = false;
}

} // namespace exitLogic
} // namespace sco
} // namespace zarn
