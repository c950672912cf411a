#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace zarn {
namespace sco {

// Starts a program in a process group of its own, so that a stop can reach
// whatever it starts, with standard input, output and error only: never the
// log files, serial lines or sockets of the station. Its standard output goes
// to `outputFile` when one is named (created afresh, never through a link).
// `searchPath` looks the program up in PATH. Returns the child's pid, or -1
// with the reason in `error` (an errno value).
pid_t spawnInOwnGroup(const std::vector<std::string>& argv, const std::string& outputFile, bool searchPath,
                      int& error);

} // namespace sco
} // namespace zarn
