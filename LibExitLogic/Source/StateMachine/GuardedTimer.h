#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "LibExitLogic/Source/StateMachine/BeltClock.h"

namespace zarn {
namespace sco {
namespace exitLogic {

// Shared by a state and the completions of its timers: a completion acts only
// while the state lives, and the state's end waits for a completion at work.
struct TimerGuard
{
    std::mutex mutex;
    bool alive = true;

    // Called first in the owning state's destructor.
    void kill()
    {
        std::lock_guard<std::mutex> lock(mutex);
        alive = false;
    }
};

// A timer whose completion is dropped when its state is gone or the timer was
// re-armed or cancelled since: a late expiry can never act on a later wait.
class GuardedTimer
{
public:
    // Runs with the guard's mutex held; the state is alive.
    typedef std::function<void()> FireHandler;
    // Runs without the guard: must not touch the state.
    typedef std::function<void()> StaleHandler;

    GuardedTimer(BeltClock& clock, const std::shared_ptr<TimerGuard>& guard);

    // Arm (or re-arm) on the owning thread.
    void start(const boost::posix_time::time_duration& duration, FireHandler onFire,
               StaleHandler onStale = StaleHandler());
    // True when a wait was pending. On the owning thread.
    bool cancel();
    // The same with the guard's mutex already held.
    bool cancelLocked();
    // Whether a wait is pending; with the guard's mutex held.
    bool pendingLocked() const { return m_slot->pending; }

private:
    // Outlives this object while a completion is on its way.
    struct Slot
    {
        uint64_t generation = 0;
        bool pending = false;
    };

    std::shared_ptr<TimerGuard> m_guard;
    std::shared_ptr<Slot> m_slot;
    std::unique_ptr<BeltTimer> m_timer;
};

} // namespace exitLogic
} // namespace sco
} // namespace zarn
