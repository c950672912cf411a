#pragma once

// Temp folders and latency medians shared by the benchmarks.

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/filesystem.hpp>

#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace bench {

// A fresh folder under /tmp that holds the log and the given sub-folders,
// removed with everything in it at the end of the run.
class BenchFolder
{
public:
    BenchFolder(const char* prefix, std::initializer_list<const char*> subFolders, Logger::Level level)
    {
        std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
        m_root = ::mkdtemp(&pattern[0]) != nullptr ? pattern : "/tmp";
        for (const char* sub : subFolders)
        {
            boost::filesystem::create_directories(m_root + "/" + sub);
        }
        Logger::setLogBaseDirPath(m_root);
        Logger::setReportLevel(level);
    }
    // Callers flush the logger first where a writer thread may still hold lines.
    ~BenchFolder()
    {
        boost::system::error_code ignored;
        boost::filesystem::remove_all(m_root, ignored);
    }
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;

    std::string path(const std::string& name) const { return m_root + "/" + name; }

private:
    std::string m_root;
};

// "<prefix><12 digits>": distinct barcodes in a stable order.
inline std::string numberedBarcode(const char* prefix, int i)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%s%012d", prefix, i);
    return text;
}

// Medians of single-operation latencies by name, for the closing ratio line.
class MedianRecorder
{
public:
    void record(const std::string& name, std::vector<double>& samplesUs, benchmark::State& state)
    {
        if (samplesUs.empty())
        {
            return;
        }
        std::nth_element(samplesUs.begin(), samplesUs.begin() + samplesUs.size() / 2, samplesUs.end());
        const double median = samplesUs[samplesUs.size() / 2];
        m_medianUs[name] = median;
        state.counters["p50_us"] = median;
    }

    // A benchmark's recorded name and what the ratio line calls it.
    struct Side
    {
        const char* name;
        const char* label;
    };

    // "<what> (p50): <measured> X us, <baseline> Y us, <ratioLabel> = R (target at most T)" or "not measured".
    void printRatio(const char* what, const Side& measured, const Side& baseline, const char* ratioLabel,
                    const char* target) const
    {
        const auto m = m_medianUs.find(measured.name);
        const auto b = m_medianUs.find(baseline.name);
        if (m == m_medianUs.end() || b == m_medianUs.end() || b->second <= 0)
        {
            std::printf("%s (p50): not measured\n", what);
            return;
        }
        std::printf("%s (p50): %s %.1f us, %s %.1f us, %s = %.2f (target at most %s)\n", what, measured.label,
                    m->second, baseline.label, b->second, ratioLabel, m->second / b->second, target);
    }

private:
    std::map<std::string, double> m_medianUs;
};

} // namespace bench
} // namespace sco
} // namespace zarn
