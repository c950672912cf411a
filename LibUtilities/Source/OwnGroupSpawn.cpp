#include "OwnGroupSpawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

#include "LibLogger/Source/Logger.h"

extern char** environ;

namespace zarn {
namespace sco {

namespace {

// The groups of the children not reaped yet, 0 for a free place: fixed and
// lock-free, so that a signal handler may read it.
const std::size_t kGroupPlaces = 32;
std::atomic<pid_t> s_groups[kGroupPlaces];
static_assert(ATOMIC_INT_LOCK_FREE == 2, "the group table must be lock-free");

bool recordGroup(pid_t group)
{
    for (std::atomic<pid_t>& place : s_groups)
    {
        pid_t expected = 0;
        if (place.compare_exchange_strong(expected, group))
        {
            return true;
        }
    }
    return false;
}

void forgetGroup(pid_t group)
{
    for (std::atomic<pid_t>& place : s_groups)
    {
        pid_t expected = group;
        if (place.compare_exchange_strong(expected, 0))
        {
            return;
        }
    }
}

} // namespace

pid_t spawnInOwnGroup(const std::vector<std::string>& argv, const std::string& outputFile, bool searchPath,
                      int& error)
{
    if (argv.empty())
    {
        error = EINVAL;
        return -1;
    }
    std::vector<char*> args;
    for (const std::string& arg : argv)
    {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The station's threads block the signals it handles; the program must
    // not inherit that.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!outputFile.empty())
    {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
    }
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = 0;
    const int rc = searchPath ? ::posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ)
                              : ::posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0)
    {
        error = rc;
        return -1;
    }
    if (!recordGroup(pid))
    {
        SCO_LOG("OwnGroupSpawn", WARNING) << "Too many programs running: " << args[0]
                                          << " outlives a quick end of the station";
    }
    error = 0;
    return pid;
}

pid_t waitOwnGroupChild(pid_t pid, int& status, bool block)
{
    // Waited for without reaping first: until it is reaped its pid, and so its
    // group, cannot be taken by another process, which the table would kill.
    siginfo_t info{};
    for (;;)
    {
        info.si_pid = 0;
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | (block ? 0 : WNOHANG)) == 0)
        {
            break;
        }
        if (errno != EINTR)
        {
            return -1;
        }
    }
    if (info.si_pid == 0)
    {
        return 0;
    }
    forgetGroup(pid);
    pid_t done = 0;
    while ((done = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR)
    {
    }
    return done;
}

void endOwnGroups()
{
    for (std::atomic<pid_t>& place : s_groups)
    {
        const pid_t group = place.load();
        if (group > 0)
        {
            ::kill(-group, SIGKILL);
        }
    }
}

} // namespace sco
} // namespace zarn
