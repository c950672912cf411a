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
// `searchPath` looks the program up in PATH. The child starts with no signal
// blocked. Returns the child's pid, or -1 with the reason in `error` (an errno
// value). The group stays recorded for endOwnGroups until the child is reaped
// with waitOwnGroupChild.
pid_t spawnInOwnGroup(const std::vector<std::string>& argv, const std::string& outputFile, bool searchPath,
                      int& error);

// Reaps a child of spawnInOwnGroup and forgets its group. Blocking: waits for
// its end. Not blocking: 0 while it still runs. The pid once reaped, -1 on an
// error (errno set).
pid_t waitOwnGroupChild(pid_t pid, int& status, bool block);

// Kills every recorded group with SIGKILL, waiting for nothing: for an end of
// the process that stops nothing. Async-signal-safe.
void endOwnGroups();

} // namespace sco
} // namespace zarn
