#pragma once

// Plain blocking loopback sockets: the baselines' side of the network benchmarks.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <thread>
#include <utility>

#include "LibUtilities/Test/TestPorts.h"

namespace zarn {
namespace sco {
namespace bench {

inline int connectTo(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &target.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof(target)) != 0)
    {
        ::close(fd);
        return -1;
    }
    return fd;
}

inline bool sendAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size())
    {
        const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
        {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads until the buffer holds the delimiter; takes one frame out of it.
inline bool readFrame(int fd, std::string& buffer, const std::string& delimiter, std::string& frame)
{
    for (;;)
    {
        const std::string::size_type at = buffer.find(delimiter);
        if (at != std::string::npos)
        {
            frame = buffer.substr(0, at + delimiter.size());
            buffer.erase(0, at + delimiter.size());
            return true;
        }
        char chunk[4096];
        const ssize_t n = ::recv(fd, chunk, sizeof(chunk), 0);
        if (n <= 0)
        {
            return false;
        }
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

// A TCP socket bound to a free loopback port, and that port: one outside the
// system's range for outgoing connections, another when it is taken before
// the bind.
inline int bindLoopback(uint16_t& port)
{
    for (int attempt = 0; attempt < 20; ++attempt)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(testports::freePort());
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0)
        {
            port = ntohs(address.sin_port);
            return fd;
        }
        ::close(fd);
    }
    port = 0;
    return -1;
}

// A loopback port nobody uses, held for the server it is for.
inline uint16_t freePort()
{
    return testports::freePort();
}

// The baseline: a thread that sends back every frame it receives on its one
// connection.
class EchoServer
{
public:
    explicit EchoServer(std::string delimiter) : m_delimiter(std::move(delimiter))
    {
        m_listenFd = bindLoopback(m_port);
        ::listen(m_listenFd, 4);
        m_thread = std::thread([this] { run(); });
    }
    ~EchoServer()
    {
        ::shutdown(m_listenFd, SHUT_RDWR);
        ::close(m_listenFd);
        m_thread.join();
    }
    EchoServer(const EchoServer&) = delete;
    EchoServer& operator=(const EchoServer&) = delete;

    uint16_t port() const { return m_port; }

private:
    void run()
    {
        const int fd = ::accept(m_listenFd, nullptr, nullptr);
        if (fd < 0)
        {
            return;
        }
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        std::string buffer;
        std::string frame;
        while (readFrame(fd, buffer, m_delimiter, frame) && sendAll(fd, frame))
        {
        }
        ::close(fd);
    }

    const std::string m_delimiter;
    int m_listenFd = -1;
    uint16_t m_port = 0;
    std::thread m_thread;
};

} // namespace bench
} // namespace sco
} // namespace zarn
