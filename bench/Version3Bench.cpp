// Latency of an MKIII belt command: setBeltSpeed of a driver on TCP until its
// frame is read by a board listening on loopback, against IoControllerClient::send
// of the same bytes to a listener in the same run. Prints both medians and
// their ratio.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/filesystem.hpp>

#include "LibControlBoard/Source/Version3/Version3Interface.h"
#include "LibLogger/Source/Logger.h"
#include "LibUtilities/Source/Network/IoControllerClient.h"
#include "bench/BenchFolder.h"

namespace {

using namespace zarn::sco;
using Clock = std::chrono::steady_clock;

// One accepted connection on a loopback listener; reads frames up to 0x03.
class Board
{
public:
    // Leaves the zeroed sin_port at 0 so the kernel picks a free loopback port, and listens with a
    // backlog of one because only one driver or client connects to each Board.
    Board()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(m_listener, 1) != 0)
        {
            // A failed socket call also ends here, since bind on a descriptor of -1 fails, so a
            // constructed Board always has a listening socket.
            throw std::runtime_error("cannot listen");
        }
        socklen_t length = sizeof(address);
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        // getsockname reads back the port the kernel chose; ntohs turns it into host order for the
        // driver config and the client.
        m_port = ntohs(address.sin_port);
    }
    ~Board()
    {
        if (m_client >= 0)
        {
            ::close(m_client);
        }
        ::close(m_listener);
    }
    unsigned short port() const { return m_port; }
    // Waits at most five seconds for the one connection and returns false on timeout or a failed
    // accept; TCP_NODELAY lets the short ack frames leave at once instead of waiting to be merged
    // with later data.
    bool accept()
    {
        pollfd pfd{m_listener, POLLIN, 0};
        if (::poll(&pfd, 1, 5000) <= 0)
        {
            return false;
        }
        m_client = ::accept(m_listener, nullptr, nullptr);
        int one = 1;
        ::setsockopt(m_client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        return m_client >= 0;
    }
    // The next frame, its end byte included; empty after a second of silence.
    std::string readFrame()
    {
        // m_pending can hold several frames or part of one, so each call first looks for a
        // complete frame there and keeps any bytes after it for the next call; for example,
        // pending bytes 02 41 03 02 42 return 02 41 03 and keep 02 42.
        for (;;)
        {
            const std::size_t end = m_pending.find('\x03');
            if (end != std::string::npos)
            {
                const std::string frame = m_pending.substr(0, end + 1);
                m_pending.erase(0, end + 1);
                return frame;
            }
            pollfd pfd{m_client, POLLIN, 0};
            // Returns empty after one second without data, or when recv reports a closed or failed
            // connection; bytes already pending stay for a later call.
            if (::poll(&pfd, 1, 1000) <= 0)
            {
                return "";
            }
            char buffer[256];
            const ssize_t n = ::recv(m_client, buffer, sizeof(buffer), 0);
            if (n <= 0)
            {
                return "";
            }
            m_pending.append(buffer, static_cast<std::size_t>(n));
        }
    }
    void ack(unsigned char frameId)
    {
        // The frame is 0x02, then the frame id, 0xFE and their sum truncated to a byte, then 0x03;
        // any of those three bytes equal to 0x02, 0x03 or 0x10 goes out as 0x10 followed by the
        // byte XOR 0x20, so no 0x03 inside splits the frame in readFrame. For frameId 0x05 the sum
        // is 0x103, kept as 0x03, and sent as 0x10 0x23.
        const unsigned char sum = static_cast<unsigned char>(frameId + 0xFE);
        std::string frame(1, '\x02');
        for (unsigned char b : {frameId, static_cast<unsigned char>(0xFE), sum})
        {
            if (b == 0x02 || b == 0x03 || b == 0x10)
            {
                frame.push_back('\x10');
                frame.push_back(static_cast<char>(b ^ 0x20));
            }
            else
            {
                frame.push_back(static_cast<char>(b));
            }
        }
        frame.push_back('\x03');
        ::send(m_client, frame.data(), frame.size(), MSG_NOSIGNAL);
    }

private:
    int m_listener = -1;
    int m_client = -1;
    unsigned short m_port = 0;
    std::string m_pending;
};

// The id is the byte after the start byte, with escaping undone: 02 10 23 gives 0x03, 02 07 gives
// 0x07, and a frame of one byte or less gives 0.
unsigned char frameIdOf(const std::string& frame)
{
    return frame.size() > 2 && frame[1] == '\x10' ? static_cast<unsigned char>(frame[2] ^ 0x20)
                                                   : static_cast<unsigned char>(frame.size() > 1 ? frame[1] : 0);
}

// Shared by both benchmarks; main prints the ratio of the medians recorded under "driver" and
// "client" after both have run.
zarn::sco::bench::MedianRecorder g_medians;

void BM_Version3SetBeltSpeedToBoard(benchmark::State& state)
{
    Board board;
    ControlBoardConfig config;
    config.id = "1";
    config.machineType = "QB";
    config.communicationType = 1;
    config.tcpPort = board.port();
    config.target = 1; // tunnel
    ControlBoardTiming timing;
    timing.pingInterval = std::chrono::hours(1);
    boost::shared_ptr<SharedData> shared(new SharedData());
    Version3Interface driver(config, {}, shared, false, timing);
    driver.init();
    // start runs on its own thread so that accept can take the driver's connection meanwhile; it
    // is joined before the first frame is read.
    std::thread starter([&] { driver.start(); });
    const bool accepted = board.accept();
    starter.join();
    // Empty both when no connection was accepted and when no frame arrived within a second; the
    // frame is acked with its own id before any command is timed.
    const std::string first = accepted ? board.readFrame() : std::string(); // get machine configuration
    if (first.empty())
    {
        state.SkipWithError("no connection from the driver");
        return;
    }
    board.ack(frameIdOf(first));
    std::vector<double> samples;
    // Alternates between high and zero, so each command asks for a different speed than the one
    // before.
    bool high = true;
    for (auto _ : state)
    {
        // The sample covers the setBeltSpeed call up to the complete frame being read at the
        // board.
        const auto start = Clock::now();
        driver.setBeltSpeed(ControlBoardTypes::BI_scale_belt, high ? ControlBoardTypes::BS_high : ControlBoardTypes::BS_zero,
                            100, ControlBoardTypes::MD_forward);
        const std::string frame = board.readFrame();
        samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        if (frame.empty())
        {
            state.SkipWithError("no frame at the board");
            break;
        }
        // Untimed: after the ack, waits up to a second for the driver's request frame id to move
        // off the acked one before the next command.
        state.PauseTiming();
        board.ack(frameIdOf(frame));
        const auto deadline = Clock::now() + std::chrono::seconds(1);
        while (driver.getRequestFrameId() == frameIdOf(frame) && Clock::now() < deadline)
        {
            std::this_thread::yield();
        }
        // The request worker ends the answered job; each command meets an idle queue.
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        state.ResumeTiming();
        high = !high;
    }
    g_medians.record("driver", samples, state);
    driver.stop();
}

class NullReceiver : public IoControllerClient::Receiver
{
public:
    void notifyMessage(const std::string&) override {}
};

void BM_ClientSendToBoard(benchmark::State& state)
{
    Board board;
    NullReceiver receiver;
    IoControllerClient client(false); // as the medium's client
    client.init(board.port(), &receiver, "127.0.0.1", std::string(1, '\x03'), false);
    client.start();
    if (!board.accept())
    {
        state.SkipWithError("no connection from the client");
        return;
    }
    while (!client.getConnectionStatus())
    {
        std::this_thread::yield();
    }
    // The bytes the driver sends for the scale belt.
    const std::string frames[2] = {std::string("\x02\x01\x25\x07\x01\x64\x92\x03", 8),
                                   std::string("\x02\x02\x26\x07\x2F\x03", 6)};
    std::vector<double> samples;
    int i = 0;
    for (auto _ : state)
    {
        const auto start = Clock::now();
        // i alternates the two frames as the driver alternates its speeds; a sample is recorded
        // only after the whole frame was read, so an empty read records nothing.
        client.send(frames[i++ % 2]);
        if (board.readFrame().empty())
        {
            state.SkipWithError("no frame at the board");
            break;
        }
        samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::microseconds(300)); // as the driver's commands are spaced
        state.ResumeTiming();
    }
    g_medians.record("client", samples, state);
    client.stop();
}

// Wall-clock time, because the work happens across threads and a socket; each benchmark runs for
// at least one second.
BENCHMARK(BM_ClientSendToBoard)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_Version3SetBeltSpeedToBoard)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
    {
        return 1;
    }
    // Logs go to a temporary folder at error level only, created before the benchmarks start.
    zarn::sco::bench::BenchFolder logFolder("v3bench", {}, Logger::ERROR);

    benchmark::RunSpecifiedBenchmarks();
    g_medians.printRatio("MKIII belt command to the board", {"driver", "driver"}, {"client", "client send"},
                         "driver/client", "2");
    benchmark::Shutdown();
    Logger::flush();
    return 0;
}
