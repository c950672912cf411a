#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace zarn {
namespace sco {

// What the file manager takes from its surroundings. The defaults are the
// real ones; tests shorten the period and stand in for the disk and the clock.
struct FileManagerEnvironment
{
    // Pause between the end of one check pass and the start of the next.
    std::chrono::milliseconds passPeriod = std::chrono::seconds(60);
    // Bytes available to an unprivileged process on the file system of a
    // directory; may throw boost::filesystem::filesystem_error. Empty: ask the
    // file system.
    std::function<uint64_t(const std::string& directory)> availableSpace;
    // Local time of a rotation as YYYYMMDDTHHMMSS. Empty: the clock.
    std::function<std::string()> rotationTimestamp;
};

} // namespace sco
} // namespace zarn
