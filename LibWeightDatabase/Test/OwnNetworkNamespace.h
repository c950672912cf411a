#pragma once

// Test helper: runs a body on a thread of its own in a network namespace of
// its own. The sockets and threads the body makes live there, so it may take
// the namespace's loopback down (every peer then stops answering at the TCP
// level, as after a power cut or a pulled cable) and bring it up again
// without touching the machine's own.

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

namespace zarn {
namespace sco {
namespace test {

// True when every TCP connection of the calling thread's network namespace
// has had all its sent bytes acknowledged (a system may hold back its
// acknowledgement of a line that gets no reply).
inline bool everySentByteAcknowledged()
{
    std::ifstream table("/proc/thread-self/net/tcp");
    std::string line;
    std::getline(table, line);
    bool any = false;
    while (std::getline(table, line))
    {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues;
        fields >> slot >> local >> remote >> state >> queues;
        any = true;
        if (queues.compare(0, 9, "00000000:") != 0)
        {
            return false;
        }
    }
    return any;
}

// Sets the calling thread's loopback up or down.
inline bool setLoopbackUp(bool up)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
    {
        return false;
    }
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool done = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    if (done)
    {
        request.ifr_flags = static_cast<short>(up ? (request.ifr_flags | IFF_UP) : (request.ifr_flags & ~IFF_UP));
        done = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    }
    ::close(fd);
    return done;
}

// False, with the reason, when the system lets this process make no network
// namespace (the body has not run then).
inline bool runInOwnNetworkNamespace(const std::function<void()>& body, std::string& whyNot)
{
    bool ran = false;
    std::thread thread([&] {
        // Only this thread moves; the namespace goes with its last socket.
        if (::unshare(CLONE_NEWNET) != 0)
        {
            whyNot = std::string("no network namespace: ") + std::strerror(errno);
            return;
        }
        if (!setLoopbackUp(true))
        {
            whyNot = std::string("loopback not brought up: ") + std::strerror(errno);
            return;
        }
        ran = true;
        body();
    });
    thread.join();
    return ran;
}

} // namespace test
} // namespace sco
} // namespace zarn
