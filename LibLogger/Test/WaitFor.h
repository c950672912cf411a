#pragma once

// Test helper: polls a condition until it holds or the time is up.

#include <chrono>
#include <functional>
#include <thread>

namespace zarn {
namespace sco {
namespace test {

inline bool waitFor(const std::function<bool()>& condition,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace test
} // namespace sco
} // namespace zarn
