// Synchronisation requests per second through the flow logic's front (event
// with its answer channel, scheduler queue, state machine, answer back to the
// waiting caller) against a bare promise hand-off to a worker through a locked
// queue, measured in the same run. Prints both rates and their ratio.

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include <benchmark/benchmark.h>
#include <boost/filesystem.hpp>
#include <boost/shared_ptr.hpp>

#include "LibConfiguration/Test/FakeConfigurationInterface.h"
#include "LibFlowLogic/Source/WeightSecurityLogic/WeightDatabaseLogic.h"
#include "LibFlowLogic/Source/ZelkanQuobel/StateMachineImplementation.h"
#include "LibLogger/Source/Logger.h"
#include "LibWeightDatabase/Source/WeightDatabaseControlInterface.h"
#include "LibWeightLogic/Source/WeightLogicControlInterface.h"
#include "bench/BenchFolder.h"
#include "bench/BenchSupport.h"

namespace {

using namespace zarn::sco;
using bench::QuietWeightDatabase;
using bench::QuietWeightLogic;

void BM_FrontSynchronisationRequest(benchmark::State& state)
{
    test::FakeConfigurationInterface configuration;
    QuietWeightDatabase weightDatabase;
    QuietWeightLogic weightLogic;
    flowLogic::StateMachineImplementation front;
    front.setWeightDbControllerInterface(&weightDatabase);
    front.setWeightLogicControlInterface(&weightLogic);
    front.setWeightDatabaseLogic(
        boost::shared_ptr<WeightDatabaseLogic>(new WeightDatabaseLogic(&weightDatabase, WeightDatabaseLogicCfg())));
    if (!front.init("ZK", &configuration))
    {
        state.SkipWithError("front init failed");
        return;
    }
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(front.getSessionStateRequest(false));
    }
    state.SetItemsProcessed(state.iterations());
}

// The least a request can cost: a promise handed to another thread through a
// locked queue and waited for.
class PromiseWorker
{
public:
    PromiseWorker() : m_thread([this] { run(); }) {}
    ~PromiseWorker()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }
    bool ask()
    {
        std::promise<bool> answer;
        std::future<bool> future = answer.get_future();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.push_back(&answer);
        }
        m_wake.notify_one();
        return future.get();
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
            std::promise<bool>* answer = m_queue.front();
            m_queue.pop_front();
            answer->set_value(true);
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::promise<bool>*> m_queue;
    bool m_stop = false;
    std::thread m_thread;
};

void BM_BarePromiseHandOff(benchmark::State& state)
{
    PromiseWorker worker;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(worker.ask());
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_BarePromiseHandOff)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_FrontSynchronisationRequest)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);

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
        boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("flowbench-%%%%-%%%%");
    boost::filesystem::create_directories(logDir);
    Logger::setLogBaseDirPath(logDir.string());
    Logger::setReportLevel(Logger::ERROR);

    zarn::sco::bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("Synchronisation requests", {"BM_FrontSynchronisationRequest", "front"},
                        {"BM_BarePromiseHandOff", "bare promise hand-off"}, "/s", "front/hand-off");
    benchmark::Shutdown();

    Logger::flush();
    boost::system::error_code ignored;
    boost::filesystem::remove_all(logDir, ignored);
    return 0;
}
