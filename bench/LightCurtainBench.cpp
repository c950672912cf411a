// Latency from a trigger frame written at the far end of a serial line (the
// master side of a pty) to the observer's notifyObjectEnter or Leave, through
// the serial connection, the controller's data path and the parser; against a
// plain read of the same bytes from the pty in the same run. Prints the p99 of
// both and their ratio.

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/filesystem.hpp>

#include "LibLightCurtain/Source/ConnectionTypes/LightCurtainCOMConnection.h"
#include "LibLightCurtain/Source/LightCurtainController.h"
#include "LibLightCurtain/Source/LightCurtainObserverInterface.h"
#include "LibLogger/Source/Logger.h"

namespace {

using namespace zarn::sco;
using Clock = std::chrono::steady_clock;

// Owns the master side of a new pseudo-terminal, and path holds the slave side's device name for
// whoever opens it. The destructor closes only the master, so a slave opened through path must be
// closed by its opener.
struct PtyPair
{
    PtyPair()
    {
        // O_NOCTTY keeps the pty from becoming the bench's controlling terminal. The slave cannot
        // be opened until grantpt and unlockpt succeed, so any failure throws before a benchmark
        // uses the pair.
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
        {
            throw std::runtime_error("no pty");
        }
        char name[128] = {0};
        ::ptsname_r(master, name, sizeof(name));
        path = name;
    }
    ~PtyPair() { ::close(master); }
    int master = -1;
    std::string path;
};

// Loops because write may accept fewer bytes than asked. A write returning 0 or -1 ends the loop
// early, and the caller's wait then runs to its own limit: the plain loop polls with a 1 s
// timeout, and the curtain loop gives up after 2 s.
void writeAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size())
    {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
        {
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

// The two frames alternate between iterations, so each iteration sends a frame that differs from
// the one before. The statics give stable references that both loops can compare against by size.
const std::string& frame(bool on)
{
    static const std::string onFrame = "T 0001 1\r";
    static const std::string offFrame = "T 0002 0\r";
    return on ? onFrame : offFrame;
}

// Takes the samples by value so sorting leaves the globals alone. The index is size*99/100,
// clamped to the last element: 50 samples pick index 49, and 1000 pick 990. An empty vector gives
// 0, which main reads as not measured.
double p99(std::vector<double> samples)
{
    if (samples.empty())
    {
        return 0;
    }
    std::sort(samples.begin(), samples.end());
    return samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
}

// Microseconds per iteration, appended on every run the library makes of a benchmark until MinTime
// is reached, so p99 covers all of them.
std::vector<double> g_plain;
std::vector<double> g_curtain;

void BM_PlainPtyRead(benchmark::State& state)
{
    PtyPair pty;
    // The slave stays open for the whole run, in raw mode so bytes pass through the line
    // discipline unchanged and at once, as a serial reader gets them.
    const int slave = ::open(pty.path.c_str(), O_RDWR | O_NOCTTY);
    termios settings{};
    ::tcgetattr(slave, &settings);
    ::cfmakeraw(&settings);
    ::tcsetattr(slave, TCSANOW, &settings);
    bool on = true;
    char buffer[64];
    for (auto _ : state)
    {
        const auto start = Clock::now();
        writeAll(pty.master, frame(on));
        std::size_t got = 0;
        while (got < frame(on).size())
        {
            // poll waits up to 1000 ms. A short read, or -1 after a timeout, adds nothing, so the
            // loop continues until the frame's full length has arrived.
            pollfd pfd{slave, POLLIN, 0};
            ::poll(&pfd, 1, 1000);
            const ssize_t n = ::read(slave, buffer, sizeof(buffer));
            got += n > 0 ? static_cast<std::size_t>(n) : 0;
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        // With UseManualTime, the reported time is this write-to-read latency rather than the
        // loop's own duration.
        state.SetIterationTime(seconds);
        g_plain.push_back(seconds * 1e6);
        on = !on;
    }
    ::close(slave);
    state.SetItemsProcessed(state.iterations());
}

// Enter and leave both bump one counter, so the loop only needs a running total. The counter is
// atomic because the benchmark thread reads it while notifications may arrive on another thread.
class CountingObserver : public LightCurtainObserverInterface
{
public:
    void notifyObjectEnter(int) override { ++m_count; }
    void notifyObjectLeave(int, uint16_t) override { ++m_count; }
    void notifyObjectDetails(int, uint16_t, uint16_t, uint16_t, uint32_t, uint32_t) override {}
    void notifyContourStored(int, const std::string&, const std::string&) override {}
    void notifyArticleHeightInfo(int, int) override {}
    void notifyRollingArticleDetected(int) override {}
    std::atomic<long> m_count{0};
};

void BM_TriggerFrameToObserver(benchmark::State& state)
{
    PtyPair pty;
    CountingObserver observer;
    LightCurtainConfig config;
    config.m_lcId = 1;
    config.m_comPort = pty.path;
    // The controller takes the observer and the config whose port is the pty slave. init then
    // attaches a COM connection on that same path.
    auto controller = std::make_shared<LightCurtainController>(LightCurtainController::Observers{&observer}, config,
                                                               false);
    controller->init(std::make_shared<LightCurtainCOMConnection>(config), pty.path);
    bool on = true;
    long expected = 0;
    for (auto _ : state)
    {
        // expected is the number of notifications due by the end of this iteration. The wait
        // busy-spins without sleeping, so the bench's own wake-up delay stays out of the figure.
        // After 2 s the run is marked failed, and this iteration's time is still recorded.
        ++expected;
        const auto start = Clock::now();
        writeAll(pty.master, frame(on));
        while (observer.m_count.load() < expected)
        {
            if (Clock::now() - start > std::chrono::seconds(2))
            {
                state.SkipWithError("no report");
                break;
            }
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        g_curtain.push_back(seconds * 1e6);
        on = !on;
    }
    // Stops the controller while the observer and the pty it reads still exist.
    controller->stop();
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_PlainPtyRead)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_TriggerFrameToObserver)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(1.0);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
    {
        return 1;
    }
    // Logs go to a temporary folder at ERROR level, so logging does not weigh on the latency, and
    // the folder is removed at the end.
    const boost::filesystem::path logDir =
        boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("lcbench-%%%%-%%%%");
    boost::filesystem::create_directories(logDir);
    Logger::setLogBaseDirPath(logDir.string());
    Logger::setReportLevel(Logger::ERROR);
    benchmark::RunSpecifiedBenchmarks();
    const double plain = p99(g_plain);
    const double curtain = p99(g_curtain);
    // The ratio is printed only when both benchmarks recorded samples.
    if (plain > 0 && curtain > 0)
    {
        std::printf("Trigger frame to notifyObjectEnter/Leave: p99 %.1f us, plain pty read p99 %.1f us, "
                    "curtain/plain = %.2f (target at most 3)\n",
                    curtain, plain, curtain / plain);
    }
    else
    {
        std::printf("Trigger frame to notifyObjectEnter/Leave: not measured\n");
    }
    benchmark::Shutdown();
    Logger::flush();
    boost::system::error_code ignored;
    boost::filesystem::remove_all(logDir, ignored);
    return 0;
}
