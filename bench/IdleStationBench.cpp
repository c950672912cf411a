// The idle cost of the built controller, started as scripts/run.sh starts it
// (a tree laid out by scripts/layout.sh, run from bin/): the ZK model on the
// shipped configuration, and the QB model with every module live. For each:
// CPU in percent of one core and wake-ups a second over a window (default
// 60 s, SCO_IDLE_SECONDS), then the same after 100 restarts by signal 62 in
// the same process (SCO_IDLE_RESTARTS), as a ratio to the first figures
// measured in the same run (target: 1.00 within noise). The busiest threads'
// wake-ups are listed too, and one scale sample: the CPU time, on the
// scheduler's clock, of the threads that wake with each sample (from its
// arrival to the weight logic's verdict), and how many they are.
// SCO_IDLE_EXECUTABLE runs another build of the controller in the same way;
// SCO_IDLE_BASELINE runs another build first, model by model, and gives the
// ratios to it (an earlier one, for a before-and-after in one run).
//
// What may wake an idle station, and what asks for it:
// - the main thread: only a signal (stop, restart);
// - the simulated scale (HW_SIMULATION), every 30 ms: its weight sample;
// - the system monitor, every 1 s: its hardware status poll;
// - the flow's and the exit's timers, the light tower while a lamp flashes,
//   the links' reconnection (5 s) and alive (15 s) timers, the article file
//   check (DETECT_FILE_CHANGED_TIMEOUT_SEC), the log-file manager (1 min).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/filesystem.hpp>

#include "bench/BenchSocket.h"
#include "main/Test/EndToEndSupport.h"

namespace {

namespace fs = boost::filesystem;
using namespace zarn::sco;

int setting(const char* name, int fallback)
{
    const char* text = std::getenv(name);
    return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : fallback;
}

// Per thread: voluntary context switches (each one a wake-up after a wait)
// and CPU time on the scheduler's clock (nanoseconds).
struct Sample
{
    std::map<std::string, std::pair<long, long long>> threads;
    long cpuTicks = 0;
};

long field(const std::string& statLine, int index)
{
    // Fields after the command name, which may hold blanks, in brackets.
    std::istringstream rest(statLine.substr(statLine.rfind(')') + 2));
    std::string value;
    for (int i = 0; i <= index && rest >> value; ++i)
    {
    }
    return std::atol(value.c_str());
}

Sample sample(pid_t pid)
{
    Sample s;
    const fs::path process = fs::path("/proc") / std::to_string(pid);
    const std::string stat = e2e::readFile(process / "stat");
    s.cpuTicks = field(stat, 11) + field(stat, 12);
    boost::system::error_code ec;
    for (fs::directory_iterator it(process / "task", ec), end; !ec && it != end; it.increment(ec))
    {
        std::istringstream status(e2e::readFile(it->path() / "status"));
        long switches = 0;
        for (std::string line; std::getline(status, line);)
        {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
            {
                switches = std::atol(line.substr(24).c_str());
            }
        }
        const long long ns = std::atoll(e2e::readFile(it->path() / "schedstat").c_str());
        s.threads[it->path().filename().string()] = {switches, ns};
    }
    return s;
}

struct Figures
{
    double cpuPercent = 0;
    double wakeupsPerSecond = 0;
    std::size_t threads = 0;
    std::vector<std::pair<double, std::string>> busiest;
    // One scale sample: the threads that wake with it (at least 80 % of the
    // busiest thread's rate, which is the sample's), their CPU time per sample.
    double samplesPerSecond = 0;
    std::size_t sampleThreads = 0;
    double sampleMicroseconds = 0;
    double otherWakeupsPerSecond = 0;
};

Figures measure(pid_t pid, int seconds)
{
    const Sample before = sample(pid);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const Sample after = sample(pid);
    Figures f;
    const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
    f.cpuPercent = 100.0 * (after.cpuTicks - before.cpuTicks) / ticks / seconds;
    f.threads = after.threads.size();
    long total = 0;
    // Wake-ups and CPU nanoseconds of each thread in the window.
    std::vector<std::pair<long, long long>> woken;
    for (const auto& thread : after.threads)
    {
        const auto was = before.threads.find(thread.first);
        if (was == before.threads.end())
        {
            continue;
        }
        const long wakeups = thread.second.first - was->second.first;
        total += wakeups;
        woken.emplace_back(wakeups, thread.second.second - was->second.second);
        if (wakeups > 0)
        {
            f.busiest.emplace_back(static_cast<double>(wakeups) / seconds, thread.first);
        }
    }
    f.wakeupsPerSecond = static_cast<double>(total) / seconds;
    std::sort(f.busiest.rbegin(), f.busiest.rend());
    std::sort(woken.rbegin(), woken.rend());
    if (!woken.empty() && woken.front().first > 0)
    {
        const long samples = woken.front().first;
        long sampleWakeups = 0;
        long long sampleNs = 0;
        for (const auto& thread : woken)
        {
            if (thread.first * 5 >= samples * 4)
            {
                ++f.sampleThreads;
                sampleWakeups += thread.first;
                sampleNs += thread.second;
            }
        }
        f.samplesPerSecond = static_cast<double>(samples) / seconds;
        f.sampleMicroseconds = static_cast<double>(sampleNs) / 1000.0 / static_cast<double>(samples);
        f.otherWakeupsPerSecond = static_cast<double>(total - sampleWakeups) / seconds;
    }
    return f;
}

// A tree as scripts/run.sh makes it, on free ports.
fs::path layOut(const std::string& model, const std::string& executable)
{
    const fs::path root = fs::temp_directory_path() / fs::unique_path("sco-idle-%%%%-%%%%");
    const std::string command = "bash '" + std::string(SCO_SOURCE_DIR) + "/scripts/layout.sh' '" + executable +
                                "' '" + root.string() + "'";
    if (std::system(command.c_str()) != 0)
    {
        return fs::path();
    }
    const fs::path file = root / "cfg" / "config.ini";
    std::string config = e2e::readFile(file);
    std::vector<e2e::Setting> settings = {
        {"FLOW", "MACHINE_TYPE", model},
        {"POS_INTERFACE", "POS_PORT", std::to_string(bench::freePort())},
        {"TEST_INTERFACE", "SOCKET_PORT", std::to_string(bench::freePort())},
        {"STORAGE", "DATABASE_PORT", std::to_string(bench::freePort())}};
    if (model == "QB")
    {
        for (const char* module : {"ARTICLE_DATABASE", "HALVEK", "LIGHT_TOWER", "SCO_CONTROLLED_LIGHT_TOWER", "TORMEL"})
        {
            settings.push_back({"EXTENDED_FUNCTION", module, "1"});
        }
    }
    for (const e2e::Setting& s : settings)
    {
        e2e::setIniValue(config, s);
    }
    std::ofstream(file.string(), std::ios::binary) << config;
    return root;
}

void print(const char* label, const Figures& f)
{
    std::printf("  %-24s cpu %6.3f %% of a core, %7.1f wake-ups/s, %zu threads; busiest:", label, f.cpuPercent,
                f.wakeupsPerSecond, f.threads);
    for (std::size_t i = 0; i < f.busiest.size() && i < 6; ++i)
    {
        std::printf(" %.1f", f.busiest[i].first);
    }
    std::printf("\n");
    std::printf("  %-24s %.1f us CPU on %zu thread(s) woken %.1f times/s; other wake-ups %.1f/s\n",
                "one scale sample", f.sampleMicroseconds, f.sampleThreads, f.samplesPerSecond,
                f.otherWakeupsPerSecond);
}

double ratio(double measured, double baseline)
{
    return baseline > 0 ? measured / baseline : 0.0;
}

// The first pass's figures, when the controller came up and took its restarts.
bool run(const std::string& model, const std::string& executable, int seconds, int restarts, Figures& first)
{
    const fs::path root = layOut(model, executable);
    if (root.empty())
    {
        std::printf("%s: the tree could not be laid out\n", model.c_str());
        return false;
    }
    const pid_t pid = e2e::startController(root, nullptr, root / "bin");
    const auto running = [&](std::size_t starts) {
        return e2e::waitUntil(
            [&] { return e2e::count(e2e::readFile(root / "stdout.txt"), "Stop/Abort application with Ctrl-c.") >= starts; },
            std::chrono::seconds(120));
    };
    bool ok = running(1);
    Figures later;
    if (ok)
    {
        // Start-up work (the exit's start-up wait, first connection attempts) is not idle.
        std::this_thread::sleep_for(std::chrono::seconds(10));
        first = measure(pid, seconds);
        for (int i = 1; ok && i <= restarts; ++i)
        {
            ::kill(pid, 62);
            ok = running(static_cast<std::size_t>(i) + 1);
        }
    }
    if (ok)
    {
        std::this_thread::sleep_for(std::chrono::seconds(10));
        later = measure(pid, seconds);
    }
    int status = 0;
    e2e::stopController(pid, status);
    std::printf("%s, %s (%d s windows):\n", model.c_str(), executable.c_str(), seconds);
    if (ok)
    {
        print("first pass", first);
        print(("after " + std::to_string(restarts) + " restarts").c_str(), later);
        std::printf("  ratio after/first: cpu %.2f, wake-ups %.2f, one sample %.2f (target 1.00 within noise)\n",
                    ratio(later.cpuPercent, first.cpuPercent), ratio(later.wakeupsPerSecond, first.wakeupsPerSecond),
                    ratio(later.sampleMicroseconds, first.sampleMicroseconds));
    }
    else
    {
        std::printf("  the controller did not come up\n");
    }
    std::fflush(stdout);
    boost::system::error_code ignored;
    fs::remove_all(root, ignored);
    return ok;
}

} // namespace

std::string text(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

int main()
{
    const int seconds = setting("SCO_IDLE_SECONDS", 60);
    const int restarts = setting("SCO_IDLE_RESTARTS", 100);
    const std::string executable = text("SCO_IDLE_EXECUTABLE").empty() ? SCO_EXECUTABLE : text("SCO_IDLE_EXECUTABLE");
    const std::string baseline = text("SCO_IDLE_BASELINE");
    bool ok = true;
    for (const char* model : {"ZK", "QB"})
    {
        Figures before;
        const bool compared = !baseline.empty() && run(model, baseline, seconds, restarts, before);
        Figures now;
        ok = run(model, executable, seconds, restarts, now) && ok;
        if (compared)
        {
            std::printf("%s ratio to the baseline, first pass: cpu %.2f, wake-ups %.2f, one sample %.2f\n", model,
                        ratio(now.cpuPercent, before.cpuPercent), ratio(now.wakeupsPerSecond, before.wakeupsPerSecond),
                        ratio(now.sampleMicroseconds, before.sampleMicroseconds));
        }
    }
    return ok ? 0 : 1;
}
