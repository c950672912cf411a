#pragma once

// Temp folders, latency medians and silent flow parts shared by the benchmarks.

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/filesystem.hpp>

#include "LibLogger/Source/Logger.h"
#include "LibWeightDatabase/Source/WeightDatabaseControlInterface.h"
#include "LibWeightLogic/Source/WeightLogicControlInterface.h"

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

// Medians (and 99th percentiles) of single-operation latencies by name, for
// the closing ratio line.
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
        const std::size_t top = std::min(samplesUs.size() - 1, samplesUs.size() * 99 / 100);
        std::nth_element(samplesUs.begin(), samplesUs.begin() + top, samplesUs.end());
        m_p99Us[name] = samplesUs[top];
        state.counters["p99_us"] = samplesUs[top];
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

    // "<what>: <measured> p50 X us p99 Y us, <baseline> p50 X us p99 Y us, <ratioLabel> (p99) = R (target at
    // most T)" or "not measured".
    void printP99Ratio(const char* what, const Side& measured, const Side& baseline, const char* ratioLabel,
                       const char* target) const
    {
        const auto m = m_p99Us.find(measured.name);
        const auto b = m_p99Us.find(baseline.name);
        if (m == m_p99Us.end() || b == m_p99Us.end() || b->second <= 0)
        {
            std::printf("%s: not measured\n", what);
            return;
        }
        std::printf("%s: %s p50 %.1f us p99 %.1f us, %s p50 %.1f us p99 %.1f us, %s (p99) = %.2f (target at most "
                    "%s)\n",
                    what, measured.label, m_medianUs.at(measured.name), m->second, baseline.label,
                    m_medianUs.at(baseline.name), b->second, ratioLabel, m->second / b->second, target);
    }

private:
    std::map<std::string, double> m_medianUs;
    std::map<std::string, double> m_p99Us;
};

// A weight database that knows no article and takes every update silently.
class QuietWeightDatabase : public WeightDatabaseControlInterface
{
public:
    bool get(const std::string&, std::vector<WeightDeviationType>&) override { return false; }
    void update(const std::string&, int) override {}
    void updateOutOfRange(const std::string&, int) override {}
    void updateBulk(std::vector<std::pair<std::string, int>>) override {}
    void updatePOSWeightRanges(const std::string&, const std::vector<WeightRangeMinMax>&) override {}
    bool remove(const std::string&) override { return false; }
    bool setAddress(const std::string&) override { return true; }
    bool statusIsOK() override { return true; }
    void closeSession() override {}
};

// Weight logic with no recorded weight.
class QuietWeightLogic : public WeightLogicControlInterface
{
public:
    int getLatestRecordedWeight() override { return 0; }
    void getEmptyRawWeightIncreaseHistory(std::vector<int>&, std::vector<int>&) override {}
    void setStableWindowCount(int) override {}
};

} // namespace bench
} // namespace sco
} // namespace zarn
