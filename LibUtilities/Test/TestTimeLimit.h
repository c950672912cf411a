#pragma once

// The time limit CTest gives the test that runs in this process (each test
// runs in a process of its own). CTest passes it in SCO_TEST_TIMEOUT, in
// seconds (see cmake/SCO.cmake); a wait that must not end before a loaded
// machine is through is sized from it rather than fixed.

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace zarn {
namespace sco {
namespace testlimit {

// Near enough the start of the process: set while it initializes.
inline const std::chrono::steady_clock::time_point processStart = std::chrono::steady_clock::now();

// Milliseconds left of the test's limit, less the margin kept for what
// follows the wait (at least one second). Without a limit (a run by hand)
// `unknownMs`.
inline int timeLeftMs(int marginMs = 20000, int unknownMs = 600000)
{
    const char* text = std::getenv("SCO_TEST_TIMEOUT");
    const long limitSeconds = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
    if (limitSeconds <= 0)
    {
        return unknownMs;
    }
    const long long elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - processStart).count();
    return static_cast<int>(std::max(1000LL, limitSeconds * 1000LL - elapsed - marginMs));
}

} // namespace testlimit
} // namespace sco
} // namespace zarn
