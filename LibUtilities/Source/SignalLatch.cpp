/*
 * Implements the latch on one futex word: raise stores 1 and wakes every sleeper, wait sleeps in
 * the kernel only while the word reads 0, and clear stores 0 so later waits sleep again.
 */
#include "LibUtilities/Source/SignalLatch.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <climits>

namespace zarn {
namespace sco {

namespace {

static_assert(sizeof(std::atomic<int32_t>) == sizeof(int32_t) && ATOMIC_INT_LOCK_FREE == 2,
              "the futex word is the atomic itself");

int32_t* word(const std::atomic<int32_t>& atomic)
{
    return reinterpret_cast<int32_t*>(const_cast<std::atomic<int32_t>*>(&atomic));
}

} // namespace

void SignalLatch::raise()
{
    // Stored before the wake so that every woken waiter reads 1 when it checks raised() again.
    m_word.store(1);
    ::syscall(SYS_futex, word(m_word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

bool SignalLatch::raised() const
{
    return m_word.load() != 0;
}

void SignalLatch::clear()
{
    m_word.store(0);
}

bool SignalLatch::wait(std::chrono::milliseconds timeout) const
{
    // The deadline is fixed once, so a wake-up that finds the word still 0 sleeps only the time
    // left: a 100 ms wait woken after 30 ms sleeps about 70 ms more.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!raised())
    {
        timespec relative = {0, 0};
        timespec* limit = nullptr;
        if (timeout.count() >= 0)
        {
            const auto left =
                std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
            {
                break;
            }
            relative.tv_sec = static_cast<time_t>(left.count() / 1000000000);
            relative.tv_nsec = static_cast<long>(left.count() % 1000000000);
            limit = &relative;
        }
        // Sleeps only while the word is still 0: a raise in between is not missed.
        ::syscall(SYS_futex, word(m_word), FUTEX_WAIT_PRIVATE, 0, limit, nullptr, 0);
    }
    return raised();
}

SignalLatch& SignalLatch::processInterrupt()
{
    static SignalLatch latch;
    return latch;
}

} // namespace sco
} // namespace zarn
