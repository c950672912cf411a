// Request-to-ack round trips through the single-client message server (parse,
// receiver, ack written back) against a plain loopback echo of the same frame,
// measured in the same run: rates, then p50 and p99 of single round trips at
// LOG_LEVEL WARNING and at INFO, both with threaded logging, and their ratios
// to the echo.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/filesystem.hpp>

#include "LibLogger/Source/Logger.h"
#include "LibMessageServer/Source/IoControllerServer.h"
#include "LibSCOExtMessages/Source/XmlMessage.h"
#include "LibUtilities/Source/Network/TcpAcceptorStarter.h"
#include "bench/BenchSocket.h"
#include "bench/BenchSupport.h"

namespace {

using namespace zarn::sco;

// The request frame, the echo server and server.init all use this delimiter, so all three split
// frames the same way.
const std::string& delimiter()
{
    return pos::XmlMessage::delimiter();
}

// The frame is built by streaming an XmlMessage, so the echo and the server receive identical
// bytes.
std::string requestFrame()
{
    pos::XmlMessage message;
    message.setType("Start session");
    message.setId(42);
    message.setParameter("receipt_id", std::string("0001-0042"));
    std::ostringstream out;
    out << message;
    return out.str();
}

using bench::connectTo;
using bench::sendAll;

// buffer carries any bytes past a delimiter into the next call, so a reply split across reads, or
// two replies in one read, still come out as separate frames.
bool readFrame(int fd, std::string& buffer, std::string& frame)
{
    return bench::readFrame(fd, buffer, delimiter(), frame);
}

// The shared bench echo server, splitting frames on the XML delimiter.
struct EchoServer : bench::EchoServer
{
    EchoServer() : bench::EchoServer(delimiter()) {}
};

// Only getName is overridden; everything else is the stock server.
class BenchServer : public IoControllerServer
{
public:
    const std::string& getName() const override
    {
        static const std::string name = "BenchIoController";
        return name;
    }
};

// Every message gets RESULT_ACK with no work, so the round trip measures the server's
// parse-and-reply path rather than a receiver's.
class AckingReceiver : public IoControllerServer::Receiver
{
public:
    Result operator()(const pos::XmlMessage&) override { return RESULT_ACK; }
};

// Each iteration sends one request and waits for one whole frame back. The first failure marks the
// run with an error and stops it.
void BM_PlainEchoRoundTrip(benchmark::State& state)
{
    EchoServer echo;
    const int fd = connectTo(echo.port());
    const std::string request = requestFrame();
    std::string buffer;
    std::string frame;
    for (auto _ : state)
    {
        if (!sendAll(fd, request) || !readFrame(fd, buffer, frame))
        {
            state.SkipWithError("echo link failed");
            break;
        }
    }
    ::close(fd);
    state.SetItemsProcessed(state.iterations());
}

void BM_RequestToAckRoundTrip(benchmark::State& state)
{
    AckingReceiver receiver;
    const TcpAcceptorStarter starter(TcpAcceptorStarterConfig(1, 0));
    BenchServer server;
    // The listening port is read back through getListeningPort rather than chosen here.
    server.init(0, &receiver, &starter, 10000, IoControllerServer::MESSAGE_FORMAT_XML, delimiter(), 0);
    server.start();
    const int fd = connectTo(server.getListeningPort());
    const std::string request = requestFrame();
    std::string buffer;
    std::string frame;
    for (auto _ : state)
    {
        if (!sendAll(fd, request) || !readFrame(fd, buffer, frame))
        {
            state.SkipWithError("server link failed");
            break;
        }
    }
    ::close(fd);
    // The client closes before stop, so the server sees the peer go away before it shuts down.
    server.stop();
    state.SetItemsProcessed(state.iterations());
}

struct Percentiles
{
    double p50 = 0;
    double p99 = 0;
};

// Times single round trips on a connected link, after a warm-up.
Percentiles measureRoundTrips(int fd, int count)
{
    const std::string request = requestFrame();
    std::string buffer;
    std::string frame;
    std::vector<double> micros;
    micros.reserve(static_cast<std::size_t>(count));
    // i starts at -count/10 so the first tenth is warm-up and is not recorded. With count 20000,
    // 2000 warm-up trips run, then 20000 are timed; p50 is index 10000 and p99 is index 19800. Any
    // link failure returns zeros, which printLatencies reports as not measured.
    for (int i = -count / 10; i < count; ++i)
    {
        const auto begin = std::chrono::steady_clock::now();
        if (!sendAll(fd, request) || !readFrame(fd, buffer, frame))
        {
            return Percentiles();
        }
        const auto end = std::chrono::steady_clock::now();
        if (i >= 0)
        {
            micros.push_back(std::chrono::duration<double, std::micro>(end - begin).count());
        }
    }
    std::sort(micros.begin(), micros.end());
    Percentiles result;
    result.p50 = micros[micros.size() / 2];
    result.p99 = micros[micros.size() * 99 / 100];
    return result;
}

Percentiles echoLatency(int count)
{
    EchoServer echo;
    const int fd = connectTo(echo.port());
    const Percentiles result = measureRoundTrips(fd, count);
    ::close(fd);
    return result;
}

// The level is set before the server starts. The flush waits up to 60 s so this level's backlog is
// written before the next measurement, and ERROR is restored for whatever follows.
Percentiles serverLatency(Logger::Level level, int count)
{
    Logger::setReportLevel(level);
    AckingReceiver receiver;
    const TcpAcceptorStarter starter(TcpAcceptorStarterConfig(1, 0));
    BenchServer server;
    server.init(0, &receiver, &starter, 10000, IoControllerServer::MESSAGE_FORMAT_XML, delimiter(), 0);
    server.start();
    const int fd = connectTo(server.getListeningPort());
    const Percentiles result = measureRoundTrips(fd, count);
    ::close(fd);
    server.stop();
    Logger::flush(60000);
    Logger::setReportLevel(Logger::ERROR);
    return result;
}

void printLatencies(int count)
{
    // Echo, then WARNING, then INFO, each run on a fresh connection and, for the server, a fresh
    // server instance.
    const Percentiles echo = echoLatency(count);
    const Percentiles warning = serverLatency(Logger::WARNING, count);
    const Percentiles info = serverLatency(Logger::INFO, count);
    std::printf("\nsingle round trips (%d each), microseconds:\n", count);
    std::printf("  %-34s p50 %8.1f   p99 %8.1f\n", "plain loopback echo", echo.p50, echo.p99);
    for (const auto& side : {std::make_pair("server, LOG_LEVEL=WARNING, threaded", warning),
                             std::make_pair("server, LOG_LEVEL=INFO, threaded", info)})
    {
        // A ratio needs a nonzero echo p50 and p99 and a measured server p50; otherwise the line
        // says not measured.
        if (echo.p50 > 0 && echo.p99 > 0 && side.second.p50 > 0)
        {
            std::printf("  %-34s p50 %8.1f   p99 %8.1f   server/echo p50 = %.2f  p99 = %.2f\n", side.first,
                        side.second.p50, side.second.p99, side.second.p50 / echo.p50, side.second.p99 / echo.p99);
        }
        else
        {
            std::printf("  %-34s not measured\n", side.first);
        }
    }
}

// UseRealTime is needed because a round trip mostly waits on sockets, which the bench thread's CPU
// time would miss.
BENCHMARK(BM_PlainEchoRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_RequestToAckRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
    {
        return 1;
    }
    // Logs go to a temp folder, errors only: the log is not what is measured.
    const boost::filesystem::path logDir =
        boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("netbench-%%%%-%%%%");
    boost::filesystem::create_directories(logDir);
    Logger::setLogBaseDirPath(logDir.string());
    Logger::setReportLevel(Logger::ERROR);

    // The reporter collects each benchmark's results, and printRatio sets the server's result
    // against the echo's under the given labels.
    zarn::sco::bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("Request-to-ack round trips", {"BM_RequestToAckRoundTrip", "server"},
                        {"BM_PlainEchoRoundTrip", "plain loopback echo"}, "/s", "server/echo");
    benchmark::Shutdown();

    // As the station ships: threaded writers.
    Logger::enableThreading(true);
    printLatencies(20000);

    // The flush drains pending log output before its folder is removed.
    Logger::flush();
    boost::system::error_code ignored;
    boost::filesystem::remove_all(logDir, ignored);
    return 0;
}
