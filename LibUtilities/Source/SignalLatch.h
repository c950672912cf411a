#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace zarn {
namespace sco {

// A flag that is raised and that threads wait for without polling, one
// system call a wait: raise() is async-signal-safe (an atomic store and a
// futex wake), so a signal handler may raise it. Once raised, every wait ends
// at once until clear().
class SignalLatch
{
public:
    constexpr SignalLatch() : m_word(0) {}
    SignalLatch(const SignalLatch&) = delete;
    SignalLatch& operator=(const SignalLatch&) = delete;

    void raise();
    bool raised() const;
    void clear();

    // Until raised or the time is up (no limit when negative); whether raised.
    bool wait(std::chrono::milliseconds timeout) const;

    // The process's interrupt (SIGINT): raised by the entry's handler, cleared
    // when a new pass begins. Waits at start-up end on it.
    static SignalLatch& processInterrupt();

private:
    std::atomic<int32_t> m_word;
};

} // namespace sco
} // namespace zarn
