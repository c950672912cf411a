/*
 * Wraps a clock timer so a callback left over from a cancelled or restarted wait does not run its
 * fire handler. Each start or cancel bumps a generation counter shared with the callback. The
 * callback fires only if the guard still exists and is alive, its generation is still current and
 * the wait expired.
 */
#include "LibExitLogic/Source/StateMachine/GuardedTimer.h"

namespace zarn {
namespace sco {
namespace exitLogic {

GuardedTimer::GuardedTimer(BeltClock& clock, const std::shared_ptr<TimerGuard>& guard)
    : m_guard(guard), m_slot(std::make_shared<Slot>()), m_timer(clock.createTimer())
{
}

void GuardedTimer::start(const boost::posix_time::time_duration& duration, FireHandler onFire,
                         StaleHandler onStale)
{
    std::lock_guard<std::mutex> lock(m_guard->mutex);
    const uint64_t generation = ++m_slot->generation;
    m_slot->pending = true;
    std::weak_ptr<TimerGuard> weakGuard(m_guard);
    std::shared_ptr<Slot> slot = m_slot;
    // onFire runs with the guard mutex held. onStale runs after the lock is released, for
    // cancelled, superseded or guard-gone waits.
    m_timer->startWait(duration, [weakGuard, slot, generation, onFire, onStale](bool expired) {
        bool fired = false;
        if (std::shared_ptr<TimerGuard> guard = weakGuard.lock())
        {
            std::lock_guard<std::mutex> guardLock(guard->mutex);
            if (guard->alive && slot->generation == generation)
            {
                slot->pending = false;
                if (expired)
                {
                    fired = true;
                    onFire();
                }
            }
        }
        if (!fired && onStale)
        {
            onStale();
        }
    });
}

bool GuardedTimer::cancel()
{
    std::lock_guard<std::mutex> lock(m_guard->mutex);
    return cancelLocked();
}

// The caller must hold the guard mutex. This returns whether a wait was pending, and the bumped
// generation turns any callback still in flight stale.
bool GuardedTimer::cancelLocked()
{
    ++m_slot->generation;
    const bool wasPending = m_slot->pending;
    m_slot->pending = false;
    m_timer->cancel();
    return wasPending;
}

} // namespace exitLogic
} // namespace sco
} // namespace zarn
