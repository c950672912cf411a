#pragma once

// Closing comparison of a benchmark with the baseline measured in the same run.

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace zarn {
namespace sco {
namespace bench {

// Keeps the items per second of each benchmark (by its name without
// arguments) for the ratio lines printed after the run.
class RateReporter : public benchmark::ConsoleReporter
{
public:
    // A benchmark's name and what the ratio line calls it.
    struct Side
    {
        const char* benchmark;
        const char* label;
    };

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
        {
            const auto it = run.counters.find("items_per_second");
            if (it != run.counters.end() && !run.error_occurred)
            {
                const std::string name = run.benchmark_name();
                m_rates[name.substr(0, name.find('/'))] = it->second.value;
            }
        }
    }

    // "<what>: <measured> R<unit>, <baseline> R<unit>, <ratioLabel> = X.XX", or
    // "<what>: not measured" when either rate is missing.
    void printRatio(const char* what, const Side& measured, const Side& baseline, const char* unit,
                    const char* ratioLabel) const
    {
        const auto m = m_rates.find(measured.benchmark);
        const auto b = m_rates.find(baseline.benchmark);
        if (m == m_rates.end() || b == m_rates.end() || b->second <= 0)
        {
            std::printf("%s: not measured\n", what);
            return;
        }
        std::printf("%s: %s %.0f%s, %s %.0f%s, %s = %.2f\n", what, measured.label, m->second, unit, baseline.label,
                    b->second, unit, ratioLabel, m->second / b->second);
    }

private:
    std::map<std::string, double> m_rates;
};

} // namespace bench
} // namespace sco
} // namespace zarn
