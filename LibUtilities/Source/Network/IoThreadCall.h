#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace zarn {
namespace sco {

// Hands a call to the thread that runs an event loop (or a strand of it) and
// waits for it, bounded. Sockets and timers are used from that thread only;
// owners' threads reach them through this.
class IoThreadCall
{
public:
    // Posts fn through `poster` (anything with post(handler): an io_service or a
    // strand) and waits until it has run. When no thread has taken fn up within
    // the time-out, fn is withdrawn (it will never run) and false is returned;
    // once taken up, it is waited for to its end.
    template <typename Poster>
    static bool runAndWait(Poster& poster, std::function<void()> fn, std::chrono::milliseconds timeout)
    {
        std::shared_ptr<State> state = std::make_shared<State>();
        poster.post([state, fn]() {
            {
                std::lock_guard<std::mutex> lock(state->mutex);
                if (state->withdrawn)
                {
                    return;
                }
                state->started = true;
            }
            try
            {
                fn();
            }
            catch (...)
            {
                finish(*state);
                throw;
            }
            finish(*state);
        });
        std::unique_lock<std::mutex> lock(state->mutex);
        if (state->condition.wait_for(lock, timeout, [&state] { return state->done; }))
        {
            return true;
        }
        if (!state->started)
        {
            state->withdrawn = true;
            return false;
        }
        state->condition.wait(lock, [&state] { return state->done; });
        return true;
    }

private:
    struct State
    {
        std::mutex mutex;
        std::condition_variable condition;
        bool started = false;
        bool done = false;
        bool withdrawn = false;
    };

    static void finish(State& state)
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        state.done = true;
        state.condition.notify_all();
    }
};

} // namespace sco
} // namespace zarn
