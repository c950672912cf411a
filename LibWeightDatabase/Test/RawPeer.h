#pragma once

// Test helper: a plain TCP peer on loopback with bounded reads.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zarn {
namespace sco {
namespace test {

class RawPeer
{
public:
    // receiveBuffer: SO_RCVBUF before connecting (0: the system's).
    explicit RawPeer(uint16_t port, const char* address = "127.0.0.1", int receiveBuffer = 0)
        : m_fd(::socket(AF_INET, SOCK_STREAM, 0))
    {
        if (receiveBuffer > 0)
        {
            ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
        }
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(port);
        inet_pton(AF_INET, address, &target.sin_addr);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&target), sizeof(target)) == 0;
    }
    ~RawPeer() { ::close(m_fd); }
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    bool connected() const { return m_connected; }
    int fd() const { return m_fd; }
    bool send(const std::string& bytes) { return ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size()); }

    // Bytes up to and including the carriage return, or what came before the
    // time ran out or the server closed.
    std::string readReply(int timeoutMs = 2000)
    {
        std::string reply;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (reply.empty() || reply.back() != '\r')
        {
            const int left = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
            pollfd entry{m_fd, POLLIN, 0};
            if (left <= 0 || ::poll(&entry, 1, left) <= 0)
            {
                break;
            }
            char c;
            if (::recv(m_fd, &c, 1, 0) != 1)
            {
                m_closed = true;
                break;
            }
            reply.push_back(c);
        }
        return reply;
    }

    // Bytes up to and including the terminator, or what came before the time
    // ran out or the server closed.
    std::string readUntil(const std::string& terminator, int timeoutMs = 2000)
    {
        return read(terminator, timeoutMs, 1);
    }

    // Like readUntil, in large reads: the bytes may run past the terminator.
    std::string readBulkUntil(const std::string& terminator, int timeoutMs = 2000)
    {
        return read(terminator, timeoutMs, 65536);
    }

    // True when the server closes the connection within the time; what it
    // sent before is passed over.
    bool closedWithin(int timeoutMs)
    {
        std::string buffer(65536, '\0');
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!m_closed)
        {
            const int left = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
            pollfd entry{m_fd, POLLIN, 0};
            if (left <= 0 || ::poll(&entry, 1, left) <= 0)
            {
                break;
            }
            m_closed = ::recv(m_fd, &buffer[0], buffer.size(), 0) <= 0;
        }
        return m_closed;
    }

private:
    std::string read(const std::string& terminator, int timeoutMs, std::size_t chunk)
    {
        std::string reply;
        std::string buffer(chunk, '\0');
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (reply.size() < terminator.size() ||
               reply.compare(reply.size() - terminator.size(), terminator.size(), terminator) != 0)
        {
            const int left = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
            pollfd entry{m_fd, POLLIN, 0};
            if (left <= 0 || ::poll(&entry, 1, left) <= 0)
            {
                break;
            }
            const ssize_t n = ::recv(m_fd, &buffer[0], chunk, 0);
            if (n <= 0)
            {
                m_closed = true;
                break;
            }
            reply.append(buffer, 0, static_cast<std::size_t>(n));
        }
        return reply;
    }

    int m_fd;
    bool m_connected = false;
    bool m_closed = false;
};

// The refusals a repeated-failure log line stands for: one, or the count of
// its " (N times since the last line)".
inline std::size_t refusalsInLine(const std::string& line)
{
    const std::string::size_type at = line.find(" since the last line)");
    if (at == std::string::npos)
    {
        return 1;
    }
    const std::string::size_type open = line.rfind('(', at);
    return std::stoul(line.substr(open + 1, at - open - 1));
}

// The refusals a run of such lines stands for.
inline std::size_t refusalsInLines(const std::vector<std::string>& lines)
{
    std::size_t sum = 0;
    for (const std::string& line : lines)
    {
        sum += refusalsInLine(line);
    }
    return sum;
}

// The log lines that hold text, each cut to begin where the text does, so
// that a test compares them without their stamps.
inline std::vector<std::string> linesFrom(const std::vector<std::string>& lines, const std::string& text)
{
    std::vector<std::string> found;
    for (const std::string& line : lines)
    {
        const std::string::size_type at = line.find(text);
        if (at != std::string::npos)
        {
            found.push_back(line.substr(at));
        }
    }
    return found;
}

} // namespace test
} // namespace sco
} // namespace zarn
