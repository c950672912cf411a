// Delay from a changing weight to the infeed belt's stop command while the
// Quobel transport waits for its article (full validation): the weight goes
// through the flow logic's queue, the waiting state's filter, the machine and
// the tunnel handler to the board. Weights are fed at the scale's rate (one
// sample every 30 ms); each cycle is a stable weight that restarts the belt and
// two rising changes, the second of which stops it. Against a bare hand-off of
// a time stamp to a worker through a locked queue, fed at the same rate in the
// same run. Prints p50 and p99 of both and the p99 ratio.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "LibConfiguration/Test/FakeConfigurationInterface.h"
#include "LibExitLogic/Source/ExitLogicControlInterface.h"
#include "LibExitLogic/Test/RecordingControlBoard.h"
#include "LibFlowLogic/Source/ZelkanQuobel/FlowLogic.h"
#include "LibLogger/Source/Logger.h"
#include "LibWeightDatabase/Source/WeightDatabaseControlInterface.h"
#include "LibWeightLogic/Source/WeightLogicControlInterface.h"
#include "bench/BenchFolder.h"

namespace {

using namespace zarn::sco;
using Clock = std::chrono::steady_clock;

const std::chrono::milliseconds kScalePeriod(30);
const int kSamples = 300;

zarn::sco::bench::MedianRecorder g_latencies;
using bench::QuietWeightDatabase;
using bench::QuietWeightLogic;

class QuietExitLogic : public ExitLogicControlInterface
{
public:
    void run() override {}
    void stop() override {}
    bool isOkToStartSession(const std::string&) override { return true; }
    void startSession(const std::string&) override {}
    void endSession(bool) override {}
    void setErrorFlag(bool) override {}
    bool switchExitBelt() override { return true; }
};

// Stamps every stop and run of the infeed belt.
class StampingBoard : public test::RecordingControlBoard
{
public:
    bool setBeltSpeed(const ControlBoardTypes::BeltIdType& belt, const ControlBoardTypes::BeltSpeedType& speed,
                      unsigned char percentage) override
    {
        const Clock::time_point now = Clock::now();
        if (belt == ControlBoardTypes::BI_infeed_belt)
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (speed == ControlBoardTypes::BS_zero)
            {
                m_lastStop = now;
                ++m_stops;
            }
            else
            {
                ++m_runs;
            }
            m_changed.notify_all();
        }
        return test::RecordingControlBoard::setBeltSpeed(belt, speed, percentage);
    }

    // The time of the stop after `stops` earlier ones; false after two seconds.
    bool waitForStop(long stops, Clock::time_point& at)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_changed.wait_for(lock, std::chrono::seconds(2), [&] { return m_stops > stops; }))
        {
            return false;
        }
        at = m_lastStop;
        return true;
    }
    bool waitForRun(long runs)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(2), [&] { return m_runs > runs; });
    }
    long stops()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_stops;
    }
    long runs()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_runs;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    Clock::time_point m_lastStop;
    long m_stops = 0;
    long m_runs = 0;
};

void BM_ChangingWeightToBeltStop(benchmark::State& state)
{
    test::FakeConfigurationInterface configuration;
    configuration.set("FLOW", "WEIGHT_SECURITY_LEVEL", "6");
    // The one article waits for the whole run.
    configuration.set("FLOW", "ARTICLE_TIMEOUT_SECONDS", "100000");
    configuration.set("FLOW", "ARTICLE_REMINDER_TIMEOUT_SECONDS", "0");
    QuietWeightDatabase weightDatabase;
    QuietWeightLogic weightLogic;
    QuietExitLogic exitLogic;
    StampingBoard board;
    FlowLogic flow;
    flow.setConfigurationInterface(&configuration);
    flow.setWeightDatabaseControlInterface(&weightDatabase);
    flow.setWeightLogicControlInterface(&weightLogic);
    flow.setControlBoardControlInterface(&board);
    flow.setExitLogicControlInterface(&exitLogic);
    if (!flow.init("QB"))
    {
        state.SkipWithError("flow logic init failed");
        return;
    }
    flow.start();
    FlowLogicControlInterface& controller = *flow.getFlowLogicControlInterface();
    StableWeightObserverInterface& scale = *flow.getStableWeightObserverInterface();
    if (!controller.startSessionRequest("R1") ||
        !controller.validArticle("7310000000001", false, false, 500, "item", StaticWeightToleranceType::NONE, false,
                                 false, 1, false, false, 0, false, {{480, 520}}))
    {
        state.SkipWithError("no session");
        return;
    }
    Clock::time_point next = Clock::now();
    auto feedAt = [&next] {
        next += kScalePeriod;
        std::this_thread::sleep_until(next);
    };
    // The matching weight starts the transport.
    long runs = board.runs();
    feedAt();
    scale.notifyStable(500, 500, {}, {});
    if (!board.waitForRun(runs))
    {
        state.SkipWithError("the transport did not start");
        return;
    }
    std::vector<double> samples;
    samples.reserve(kSamples);
    for (auto _ : state)
    {
        const long stops = board.stops();
        feedAt();
        scale.notifyChanging(10);
        feedAt();
        const Clock::time_point fed = Clock::now();
        scale.notifyChanging(10);
        Clock::time_point stopped;
        if (!board.waitForStop(stops, stopped))
        {
            state.SkipWithError("no belt stop");
            break;
        }
        const double seconds = std::chrono::duration<double>(stopped - fed).count();
        state.SetIterationTime(seconds);
        samples.push_back(seconds * 1e6);
        // A stable weight that still matches the article runs the belt again.
        runs = board.runs();
        feedAt();
        scale.notifyStable(500, 0, {}, {});
        if (!board.waitForRun(runs))
        {
            state.SkipWithError("the belt did not run again");
            break;
        }
    }
    flow.stop();
    g_latencies.record("transport", samples, state);
}

// The least a weight hand-off can cost: a time stamp queued under a lock and
// taken by a waiting worker.
class StampWorker
{
public:
    StampWorker() : m_thread([this] { run(); }) {}
    ~StampWorker()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }
    // The delay from the hand-off to the worker taking it.
    double handOffUs()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        const long taken = m_taken;
        m_queue.push_back(Clock::now());
        m_wake.notify_one();
        m_done.wait(lock, [&] { return m_taken > taken; });
        return m_lastUs;
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;)
        {
            m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
            if (m_stop)
            {
                return;
            }
            const Clock::time_point fed = m_queue.front();
            m_queue.pop_front();
            m_lastUs = std::chrono::duration<double, std::micro>(Clock::now() - fed).count();
            ++m_taken;
            m_done.notify_one();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::deque<Clock::time_point> m_queue;
    double m_lastUs = 0;
    long m_taken = 0;
    bool m_stop = false;
    std::thread m_thread;
};

void BM_BareLockedQueueHandOff(benchmark::State& state)
{
    StampWorker worker;
    std::vector<double> samples;
    samples.reserve(kSamples);
    Clock::time_point next = Clock::now();
    for (auto _ : state)
    {
        next += kScalePeriod;
        std::this_thread::sleep_until(next);
        const double us = worker.handOffUs();
        state.SetIterationTime(us / 1e6);
        samples.push_back(us);
    }
    g_latencies.record("hand-off", samples, state);
}

BENCHMARK(BM_BareLockedQueueHandOff)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(kSamples);
BENCHMARK(BM_ChangingWeightToBeltStop)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(kSamples);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
    {
        return 1;
    }
    // Logs go to a temp folder, errors only: the log is not what is measured.
    zarn::sco::bench::BenchFolder folder("transportbench", {}, Logger::ERROR);
    benchmark::RunSpecifiedBenchmarks();
    g_latencies.printP99Ratio("Changing weight to belt stop while waiting", {"transport", "flow logic"},
                              {"hand-off", "locked-queue hand-off"}, "flow/hand-off", "4");
    benchmark::Shutdown();
    Logger::flush();
    return 0;
}
