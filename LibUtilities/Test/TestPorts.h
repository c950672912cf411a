#pragma once

// Ports for test servers. The system hands the ports of its local range to
// outgoing connections of any process, so a port chosen there can be taken
// between its choice and the server's bind. The ports handed out here lie
// outside that range and stay held by a bound socket of this process (no
// listen, so a connection to it is refused): a plain bind of any other
// process or test fails on it, while the server it is for binds it with
// SO_REUSEADDR, as every server here does.

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <fstream>
#include <mutex>
#include <random>
#include <utility>

namespace zarn {
namespace sco {
namespace testports {

// The system's local range for outgoing connections (first, last), read each
// time: it can change while the machine runs.
inline std::pair<int, int> localPortRange()
{
    std::ifstream file("/proc/sys/net/ipv4/ip_local_port_range");
    int first = 0;
    int last = 0;
    if (!(file >> first >> last) || first < 1 || last < first || last > 65535)
    {
        // Unreadable: the widest range the system may use.
        return {1024, 65535};
    }
    return {first, last};
}

// A socket bound to the port on every address, -1 when that fails. Not
// inherited by processes the test starts. With `reuseAddress` the bind passes
// connections of the port still in TIME_WAIT, as a server's does.
inline int bindPort(uint16_t port, bool reuseAddress)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
    {
        return -1;
    }
    if (reuseAddress)
    {
        const int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
    {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Without SO_REUSEADDR: fails on any port in use.
inline int bindExclusive(uint16_t port)
{
    return bindPort(port, false);
}

// A random port outside the local range, from 1024 up (0 when the range
// leaves none).
inline uint16_t candidatePort()
{
    static std::mutex mutex;
    static std::mt19937 random(static_cast<unsigned>(std::random_device{}()) ^
                               static_cast<unsigned>(::getpid()) ^
                               static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
    const std::pair<int, int> range = localPortRange();
    const int below = range.first > 1024 ? range.first - 1024 : 0; // 1024 .. first - 1
    const int above = 65535 - range.second;                         // last + 1 .. 65535
    if (below + above <= 0)
    {
        return 0;
    }
    std::lock_guard<std::mutex> lock(mutex);
    const int pick = std::uniform_int_distribution<int>(0, below + above - 1)(random);
    return static_cast<uint16_t>(pick < below ? 1024 + pick : range.second + 1 + (pick - below));
}

// Holds the bound socket until the process ends (the oldest goes beyond a
// few hundred, long after its server bound).
inline void hold(int fd)
{
    static std::mutex mutex;
    static std::deque<int> held;
    const int one = 1;
    // Now that the port is ours, the server it is for may bind it too.
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    std::lock_guard<std::mutex> lock(mutex);
    held.push_back(fd);
    if (held.size() > 256)
    {
        ::close(held.front());
        held.pop_front();
    }
}

// A port outside the local range that nobody uses, held for a server of this
// test (0 when none was found).
inline uint16_t freePort()
{
    for (int attempt = 0; attempt < 1000; ++attempt)
    {
        const uint16_t port = candidatePort();
        if (port == 0)
        {
            break;
        }
        const int fd = bindExclusive(port);
        if (fd >= 0)
        {
            hold(fd);
            return port;
        }
    }
    // No port outside the range: one of the system's choice, still held.
    const int fd = bindExclusive(0);
    if (fd < 0)
    {
        return 0;
    }
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    hold(fd);
    return ntohs(address.sin_port);
}

} // namespace testports
} // namespace sco
} // namespace zarn
