#pragma once

// Loopback peers, log reading and waiting helpers for the network tests.

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "LibLogger/Source/Logger.h"
#include "LibLogger/Test/ScopedLogDirectory.h"
#include "LibUtilities/Test/TestPorts.h"
#include "LibUtilities/Test/TestTimeLimit.h"

namespace zarn {
namespace sco {
namespace nettest {

// Polls the condition until it holds or the time is up.
inline bool eventually(const std::function<bool()>& condition, int timeoutMs = 5000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() >= deadline)
        {
            return condition();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Threads of this process now. A thread already exiting is left out: one
// just joined can stay listed for a moment, until the kernel lets go of it.
inline int threadCount()
{
    const unsigned long exiting = 0x4; // PF_EXITING in the task's flags
    int count = 0;
    DIR* dir = opendir("/proc/self/task");
    while (const dirent* entry = dir != nullptr ? readdir(dir) : nullptr)
    {
        if (entry->d_name[0] == '.')
        {
            continue;
        }
        std::ifstream stat(std::string("/proc/self/task/") + entry->d_name + "/stat");
        std::string line;
        std::getline(stat, line);
        // The flags are the seventh field after the name's closing bracket.
        const std::string::size_type name = line.rfind(')');
        unsigned long flags = 0;
        char state = 0;
        int skipped = 0;
        if (name != std::string::npos &&
            std::sscanf(line.c_str() + name + 1, " %c %d %d %d %d %d %lu", &state, &skipped, &skipped, &skipped,
                        &skipped, &skipped, &flags) == 7 &&
            (flags & exiting) == 0)
        {
            ++count;
        }
    }
    if (dir != nullptr)
    {
        closedir(dir);
    }
    return count;
}

// A listening socket (port 0: a free one outside the system's range for
// outgoing connections, see freePort), or a socket bound to a port without
// listening, to hold the port.
class TestListener
{
public:
    explicit TestListener(uint16_t port = 0, bool listenNow = true)
    {
        // A free port can still be taken before the bind: another one then.
        for (int attempt = 0; attempt < 20 && m_fd < 0; ++attempt)
        {
            m_fd = bindTo(port != 0 ? port : testports::freePort());
            if (port != 0)
            {
                break;
            }
        }
        if (m_fd < 0)
        {
            ADD_FAILURE() << "bind failed on port " << port;
            return;
        }
        sockaddr_in address{};
        socklen_t length = sizeof(address);
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        if (listenNow)
        {
            listen();
        }
    }
    ~TestListener() { close(); }
    TestListener(const TestListener&) = delete;
    TestListener& operator=(const TestListener&) = delete;

    void listen() { ::listen(m_fd, 16); }
    // Before listen: accepted peers get this fixed receive buffer, so that a
    // peer that does not read stalls the sender soon.
    void setReceiveBuffer(int bytes) { ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof(bytes)); }
    uint16_t port() const { return m_port; }
    void close()
    {
        if (m_fd >= 0)
        {
            ::close(m_fd);
            m_fd = -1;
        }
    }

    // Descriptor of the accepted peer, -1 when none came in time.
    int accept(int timeoutMs = 5000)
    {
        pollfd entry{m_fd, POLLIN, 0};
        if (::poll(&entry, 1, timeoutMs) <= 0)
        {
            return -1;
        }
        return ::accept(m_fd, nullptr, nullptr);
    }

private:
    static int bindTo(uint16_t port) { return testports::bindPort(port, true); }

    int m_fd = -1;
    uint16_t m_port = 0;
};

// A port for a server of the test: outside the system's range for outgoing
// connections, free, and held by this process until the server binds it
// (nobody listens on it before).
inline uint16_t freePort()
{
    return testports::freePort();
}

// Whether another socket listens on the port: a listen of our own there fails.
inline bool someoneListensOn(uint16_t port)
{
    const int probe = testports::bindPort(port, true);
    if (probe < 0)
    {
        return true;
    }
    const bool taken = ::listen(probe, 1) != 0;
    ::close(probe);
    return taken;
}

// Starts a server on a free port, on another one when somebody else took the
// port between its choice and the bind (up to `attempts`, each said in the
// test's output). The start says whether the server listens on the port it
// was given; a server that does not listen on a port nobody else took fails
// the test. The port it listens on, 0 when no attempt succeeded.
inline uint16_t startOnFreePort(const std::function<bool(uint16_t)>& start, int attempts = 5)
{
    for (int attempt = 1; attempt <= attempts; ++attempt)
    {
        const uint16_t port = freePort();
        if (port == 0)
        {
            ADD_FAILURE() << "no free port for the server";
            return 0;
        }
        if (start(port))
        {
            return port;
        }
        if (!someoneListensOn(port))
        {
            ADD_FAILURE() << "the server does not listen on port " << port << ", which nobody else took";
            return 0;
        }
        std::printf("[ RETRY    ] start %d of %d: port %u was taken by another listener\n", attempt, attempts,
                    static_cast<unsigned>(port));
        std::fflush(stdout);
    }
    return 0;
}

// One end of a TCP link in blocking calls bounded by time-outs.
class TestPeer
{
public:
    TestPeer() = default;
    explicit TestPeer(int fd) : m_fd(fd) {}
    ~TestPeer() { close(); }
    TestPeer(const TestPeer&) = delete;
    TestPeer& operator=(const TestPeer&) = delete;
    TestPeer(TestPeer&& other) noexcept : m_fd(other.m_fd), m_pending(std::move(other.m_pending))
    {
        other.m_fd = -1;
    }

    // source: the local address to connect from (another loopback address
    // shows the server a different peer). receiveBuffer: a fixed receive
    // buffer in bytes, so that a peer that does not read stalls the sender
    // soon (0: the kernel's growing default).
    bool connect(uint16_t port, const char* address = "127.0.0.1", const char* source = nullptr,
                 int receiveBuffer = 0)
    {
        close();
        m_closed = false;
        m_pending.clear();
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        if (receiveBuffer > 0)
        {
            ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
        }
        if (source != nullptr)
        {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            ::inet_pton(AF_INET, source, &local.sin_addr);
            if (::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0)
            {
                return false;
            }
        }
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(port);
        ::inet_pton(AF_INET, address, &target.sin_addr);
        return ::connect(m_fd, reinterpret_cast<sockaddr*>(&target), sizeof(target)) == 0;
    }

    // Connects again until it succeeds or the time is up, as a POS or a
    // station does while the server it connects to is not listening yet.
    bool connectWithin(uint16_t port, int timeoutMs = 5000, const char* address = "127.0.0.1",
                       const char* source = nullptr)
    {
        return eventually([&] { return connect(port, address, source); }, timeoutMs);
    }

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    // Bytes that arrived and wait in the kernel, not yet read.
    std::size_t unread() const
    {
        int bytes = 0;
        return m_fd >= 0 && ::ioctl(m_fd, FIONREAD, &bytes) == 0 && bytes > 0 ? static_cast<std::size_t>(bytes) : 0;
    }

    bool send(const std::string& bytes)
    {
        std::size_t done = 0;
        while (done < bytes.size())
        {
            const ssize_t n = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
            {
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    // Text up to and including the delimiter; empty when it did not come in time
    // or the link closed first.
    std::string readUntil(const std::string& delimiter, int timeoutMs = 5000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;)
        {
            const std::string::size_type at = m_pending.find(delimiter);
            if (at != std::string::npos)
            {
                const std::string text = m_pending.substr(0, at + delimiter.size());
                m_pending.erase(0, at + delimiter.size());
                return text;
            }
            if (!fill(deadline))
            {
                return std::string();
            }
        }
    }

    // Whatever arrives within the time, up to `count` bytes.
    std::string readBytes(std::size_t count, int timeoutMs = 5000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (m_pending.size() < count && fill(deadline))
        {
        }
        const std::string text = m_pending.substr(0, count);
        m_pending.erase(0, text.size());
        return text;
    }

    // True when the other side closed (or reset) the link within the time.
    bool waitClosed(int timeoutMs = 5000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (fill(deadline))
        {
        }
        return m_closed;
    }

    // Bytes received and not yet taken.
    const std::string& pending() const { return m_pending; }

    void close()
    {
        if (m_fd >= 0)
        {
            ::close(m_fd);
            m_fd = -1;
        }
    }

    // Closes with a reset instead of an orderly end.
    void reset()
    {
        if (m_fd >= 0)
        {
            linger option{1, 0};
            ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &option, sizeof(option));
            close();
        }
    }

private:
    // Reads once; false when the link closed or the deadline passed.
    bool fill(const std::chrono::steady_clock::time_point& deadline)
    {
        if (m_fd < 0 || m_closed)
        {
            return false;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
        {
            return false;
        }
        pollfd entry{m_fd, POLLIN, 0};
        if (::poll(&entry, 1, static_cast<int>(left)) <= 0)
        {
            return false;
        }
        char buffer[65536];
        const ssize_t n = ::recv(m_fd, buffer, sizeof(buffer), 0);
        if (n <= 0)
        {
            m_closed = true;
            return false;
        }
        m_pending.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    int m_fd = -1;
    bool m_closed = false;
    std::string m_pending;
};

// Points the logs at a temp folder at level TRACE, so that log texts can be
// checked, and cleans up after the test.
// A peer that sends the frame over and over (up to `limit` bytes) on a thread
// of its own and reads nothing, as a stalled server or client does. Ends when
// a send fails or at destruction, which shuts the peer's socket down.
class Flood
{
public:
    Flood(TestPeer& peer, const std::string& frame, std::size_t limit = 8 * 1024 * 1024)
        : m_peer(peer), m_thread([this, frame, limit] { run(frame, limit); })
    {
    }
    ~Flood()
    {
        if (m_peer.isOpen())
        {
            ::shutdown(m_peer.fd(), SHUT_RDWR);
        }
        m_thread.join();
    }
    Flood(const Flood&) = delete;
    Flood& operator=(const Flood&) = delete;

private:
    void run(const std::string& frame, std::size_t limit)
    {
        std::string block;
        while (block.size() < 64 * 1024)
        {
            block += frame;
        }
        for (std::size_t sent = 0; sent < limit && m_peer.send(block); sent += block.size())
        {
        }
    }

    TestPeer& m_peer;
    std::thread m_thread;
};

// A peer that reads slowly on a thread of its own: at most `bytes` every
// `pauseMs`, as a server that asks more than it takes in. Notes the end of
// the link; ends at destruction.
class SlowReader
{
public:
    SlowReader(TestPeer& peer, std::size_t bytes = 1024, int pauseMs = 100)
        : m_fd(peer.fd()), m_thread([this, bytes, pauseMs] { run(bytes, pauseMs); })
    {
    }
    ~SlowReader()
    {
        m_stop = true;
        m_thread.join();
    }
    SlowReader(const SlowReader&) = delete;
    SlowReader& operator=(const SlowReader&) = delete;

    bool closed() const { return m_closed; }
    std::size_t received() const { return m_received; }

private:
    void run(std::size_t bytes, int pauseMs)
    {
        std::vector<char> buffer(bytes);
        while (!m_stop && !m_closed)
        {
            pollfd entry{m_fd, POLLIN, 0};
            if (::poll(&entry, 1, pauseMs) > 0)
            {
                const ssize_t n = ::recv(m_fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                {
                    m_closed = true;
                    break;
                }
                m_received += n > 0 ? static_cast<std::size_t>(n) : 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        }
    }

    int m_fd;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_closed{false};
    std::atomic<std::size_t> m_received{0};
    std::thread m_thread;
};

class LogFixture : public ::testing::Test
{
protected:
    void SetUp() override { m_logs.reset(new test::ScopedLogDirectory(Logger::TRACE)); }

    void TearDown() override { m_logs.reset(); }

    std::vector<std::string> logLines(const std::string& file = "log.txt")
    {
        return test::ScopedLogDirectory::splitLines(test::ScopedLogDirectory::readFile(m_logs->dir() / file));
    }

    // Lines of the log file that contain the text (and the level text, when given).
    int countLines(const std::string& text, const std::string& file = "log.txt", const char* level = nullptr)
    {
        int count = 0;
        for (const std::string& line : logLines(file))
        {
            if (line.find(text) != std::string::npos &&
                (level == nullptr || line.find(std::string(" ") + level + " ") != std::string::npos))
            {
                ++count;
            }
        }
        return count;
    }

    // Waits until at least `count` lines contain the text.
    bool logShows(const std::string& text, int count = 1, const std::string& file = "log.txt", int timeoutMs = 5000)
    {
        return eventually([&] { return countLines(text, file) >= count; }, timeoutMs);
    }

    std::unique_ptr<test::ScopedLogDirectory> m_logs;
};

} // namespace nettest
} // namespace sco
} // namespace zarn
