// The cost of a log statement: one below the report level (dropped) and one
// written by a writer thread, each against an empty loop measured in the same
// run. Prints the time per statement and the ratios.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/filesystem.hpp>

#include "LibLogger/Source/Logger.h"

namespace {

using zarn::sco::Logger;

void BM_EmptyLoop(benchmark::State& state)
{
    int value = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(++value);
    }
    state.SetItemsProcessed(state.iterations());
}

// A typical statement of the message path, below the report level (INFO).
void BM_DroppedStatement(benchmark::State& state)
{
    int value = 0;
    const std::string name = "Start session";
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(++value);
        SCO_LOG("Bench", DEBUG) << "Received message of type \"" << name << "\", id " << value;
    }
    state.SetItemsProcessed(state.iterations());
}

// The same statement at INFO, written by the main log's writer thread.
void BM_WrittenStatement(benchmark::State& state)
{
    int value = 0;
    const std::string name = "Start session";
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(++value);
        SCO_LOG("Bench", INFO) << "Received message of type \"" << name << "\", id " << value;
    }
    // The writer's backlog belongs to the statements measured.
    Logger::flush(60000);
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_EmptyLoop)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_DroppedStatement)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_WrittenStatement)->Unit(benchmark::kNanosecond)->UseRealTime();

class TimeReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
        {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
            {
                const std::string name = run.benchmark_name();
                m_nanoseconds[name.substr(0, name.find('/'))] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void printSummary() const
    {
        const double empty = at("BM_EmptyLoop");
        std::printf("\nns per statement, and ratio to an empty loop iteration (%.2f ns):\n", empty);
        for (const char* name : {"BM_DroppedStatement", "BM_WrittenStatement"})
        {
            const double ns = at(name);
            if (empty > 0 && ns > 0)
            {
                std::printf("  %-20s %10.2f ns   ratio %10.1f\n", name + 3, ns, ns / empty);
            }
        }
    }

private:
    double at(const std::string& name) const
    {
        const auto it = m_nanoseconds.find(name);
        return it == m_nanoseconds.end() ? 0.0 : it->second;
    }

    std::map<std::string, double> m_nanoseconds;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
    {
        return 1;
    }
    const boost::filesystem::path logDir =
        boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("logbench-%%%%-%%%%");
    boost::filesystem::create_directories(logDir);
    Logger::setLogBaseDirPath(logDir.string());
    Logger::setReportLevel(Logger::INFO);
    Logger::enableThreading(true);

    TimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printSummary();
    benchmark::Shutdown();

    Logger::flush();
    boost::system::error_code ignored;
    boost::filesystem::remove_all(logDir, ignored);
    return 0;
}
