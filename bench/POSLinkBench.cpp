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

// A fixed "POS status" request, sent byte for byte on every round trip.
const std::string kFrame = "<?xml version=\"1.0\" encoding=\"utf-8\"?><ZARN_SCO><interface_version>3.5</interface_version>"
                           "<message><id>42</id><type>POS status</type><parameters><status>OK</status></parameters>"
                           "</message></ZARN_SCO>";

using bench::connectTo;
using bench::sendAll;

using bench::freePort;

// The frame's content is discarded; only its arrival ends the round trip.
bool readFrame(int fd, std::string& buffer)
{
    std::string frame;
    return bench::readFrame(fd, buffer, pos::XmlMessage::delimiter(), frame);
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
    // A failed connect leaves both percentiles at 0, and main then prints no ratio.
    if (fd < 0)
    {
        return result;
    }
    std::string buffer;
    std::vector<double> micros;
    // Runs count + count/10 trips and drops the first count/10. With 5000, 5500 are sent and 5000
    // kept, giving p50 at index 2500 and p99 at min(4999, 4950) = 4950. A failed send or read
    // stops the loop, keeping what was already timed.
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

    // The scope tears the echo server down before the module starts listening.
    Percentiles echo;
    {
        bench::EchoServer server(pos::XmlMessage::delimiter());
        echo = roundTrips(server.port(), count);
    }

    Percentiles link;
    {
        // POS_PORT must be in the fake config before init, since the module listens on that port.
        // The fake flow logic is all "POS status" needs.
        test::FakeConfigurationInterface config;
        postest::FakeFlowLogic flow;
        const uint16_t port = freePort();
        config.set("POS_INTERFACE", "POS_PORT", std::to_string(port));
        POS_Interface module;
        module.setConfigurationInterface(&config);
        module.setFlowLogicControlInterface(&flow);
        // If initialisation fails, the bench exits with 1 and prints no figures.
        if (!module.init("VELDRIN"))
        {
            std::printf("POS link did not initialise\n");
            return 1;
        }
        module.start();
        link = roundTrips(port, count);
        // The module stops while the fake config and flow logic it points to still exist; being
        // declared later, it is also destroyed before them.
        module.stop();
    }

    std::printf("POS link request-to-ack round trips (microseconds, %d each)\n", count);
    std::printf("  %-28s p50 %8.1f   p99 %8.1f\n", "plain loopback echo", echo.p50, echo.p99);
    std::printf("  %-28s p50 %8.1f   p99 %8.1f\n", "\"POS status\" through module", link.p50, link.p99);
    // Ratios are printed only when the echo measured; a failed link run shows p50 and p99 of 0.
    if (echo.p50 > 0 && echo.p99 > 0)
    {
        std::printf("  module/echo p50 = %.2f  p99 = %.2f  (target p50 <= 2.00)\n", link.p50 / echo.p50,
                    link.p99 / echo.p99);
    }
    return 0;
}
