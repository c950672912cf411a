// Request-to-ack round trips through the POS link module (server, receiver,
// proxy) for "POS status", which does not wait on the flow state machine,
// against a plain loopback echo of the same frame in the same run: p50 and
// p99 of single round trips and their ratios. Target: p50 at most 2x the echo.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "LibConfiguration/Test/FakeConfigurationInterface.h"
#include "LibLogger/Source/Logger.h"
#include "LibPOSInterface/Source/POS_Interface.h"
#include "LibPOSInterface/Test/POSLinkFakes.h"
#include "LibSCOExtMessages/Source/XmlMessage.h"
#include "bench/BenchSocket.h"

namespace {

using namespace zarn::sco;

const std::string kFrame = "<?xml version=\"1.0\" encoding=\"utf-8\"?><ZARN_SCO><interface_version>3.5</interface_version>"
                           "<message><id>42</id><type>POS status</type><parameters><status>OK</status></parameters>"
                           "</message></ZARN_SCO>";

using bench::connectTo;
using bench::sendAll;

bool readFrame(int fd, std::string& buffer)
{
    const std::string& delimiter = pos::XmlMessage::delimiter();
    for (;;)
    {
        const std::string::size_type at = buffer.find(delimiter);
        if (at != std::string::npos)
        {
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

class EchoServer
{
public:
    EchoServer()
    {
        m_listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        socklen_t length = sizeof(address);
        ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        ::listen(m_listenFd, 4);
        m_thread = std::thread([this] {
            const int fd = ::accept(m_listenFd, nullptr, nullptr);
            if (fd < 0)
            {
                return;
            }
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
            std::string buffer;
            while (readFrame(fd, buffer) && sendAll(fd, kFrame))
            {
            }
            ::close(fd);
        });
    }
    ~EchoServer()
    {
        ::shutdown(m_listenFd, SHUT_RDWR);
        ::close(m_listenFd);
        m_thread.join();
    }
    uint16_t port() const { return m_port; }

private:
    int m_listenFd = -1;
    uint16_t m_port = 0;
    std::thread m_thread;
};

uint16_t freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

struct Percentiles
{
    double p50 = 0;
    double p99 = 0;
};

// Microseconds of single request-to-reply round trips on one connection.
Percentiles roundTrips(uint16_t port, int count)
{
    Percentiles result;
    const int fd = connectTo(port);
    if (fd < 0)
    {
        return result;
    }
    std::string buffer;
    std::vector<double> micros;
    for (int i = 0; i < count + count / 10; ++i)
    {
        const auto started = std::chrono::steady_clock::now();
        if (!sendAll(fd, kFrame) || !readFrame(fd, buffer))
        {
            break;
        }
        if (i >= count / 10) // warm-up left out
        {
            micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - started).count());
        }
    }
    ::close(fd);
    if (!micros.empty())
    {
        std::sort(micros.begin(), micros.end());
        result.p50 = micros[micros.size() / 2];
        result.p99 = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    }
    return result;
}

} // namespace

int main()
{
    Logger::init();
    Logger::setReportLevel(Logger::WARNING);
    const int count = 5000;

    Percentiles echo;
    {
        EchoServer server;
        echo = roundTrips(server.port(), count);
    }

    Percentiles link;
    {
        test::FakeConfigurationInterface config;
        postest::FakeFlowLogic flow;
        const uint16_t port = freePort();
        config.set("POS_INTERFACE", "POS_PORT", std::to_string(port));
        POS_Interface module;
        module.setConfigurationInterface(&config);
        module.setFlowLogicControlInterface(&flow);
        if (!module.init("VELDRIN"))
        {
            std::printf("POS link did not initialise\n");
            return 1;
        }
        module.start();
        link = roundTrips(port, count);
        module.stop();
    }

    std::printf("POS link request-to-ack round trips (microseconds, %d each)\n", count);
    std::printf("  %-28s p50 %8.1f   p99 %8.1f\n", "plain loopback echo", echo.p50, echo.p99);
    std::printf("  %-28s p50 %8.1f   p99 %8.1f\n", "\"POS status\" through module", link.p50, link.p99);
    if (echo.p50 > 0 && echo.p99 > 0)
    {
        std::printf("  module/echo p50 = %.2f  p99 = %.2f  (target p50 <= 2.00)\n", link.p50 / echo.p50,
                    link.p99 / echo.p99);
    }
    return 0;
}
