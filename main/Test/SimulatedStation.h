// The built controller in a temp install tree on the shipped configuration
// with hardware simulation, on free POS, test-link and weight database ports,
// driven by the scenario runner; settings of a test replace or add keys.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "LibLogger/Test/ScopedLogDirectory.h"
#include "LibTestInterface/Test/tools/ScenarioRunner.h"
#include "LibUtilities/Test/NetworkTestSupport.h"
#include "main/Test/EndToEndSupport.h"

namespace zarn {
namespace sco {
namespace e2e {

// Returns the last `lines` lines, starting with the newline before them; for example "a\nb\nc"
// with 2 gives "\nb\nc", text with no more than `lines` newlines comes back whole, and 0 lines
// gives "".
inline std::string tail(const std::string& text, std::size_t lines)
{
    std::size_t at = text.size();
    while (lines > 0 && at > 0)
    {
        at = text.rfind('\n', at - 1);
        if (at == std::string::npos)
        {
            return text;
        }
        --lines;
    }
    return text.substr(at);
}

// Owns the install tree and the controller process; copies are deleted because the destructor
// kills the process and removes the tree.
class SimulatedStation
{
public:
    // A zero database port takes a free one.
    SimulatedStation(const std::string& machineType, const std::vector<Setting>& settings = {},
                     uint16_t databasePort = 0)
        : m_root(createInstallTree("sco-sim-%%%%-%%%%-%%%%"))
    {
        // `nettest::freePort` may give a port twice, and the set drops repeats, so the loop runs
        // until three distinct ports are in hand.
        std::set<uint16_t> ports;
        while (ports.size() < 3)
        {
            ports.insert(nettest::freePort());
        }
        // The ports are taken in ascending order; the third is left unused when a database port is
        // given.
        auto port = ports.begin();
        m_posPort = *port++;
        m_testPort = *port++;
        m_databasePort = databasePort != 0 ? databasePort : *port;

        std::string config = readFile(boost::filesystem::path(SCO_SOURCE_DIR) / "install" / "cfg" / "config.ini");
        // The defaults come first and the test's settings after them, so a setting for the same
        // key is applied last and replaces the default.
        std::vector<Setting> all = {{"LOG", "LOG_LEVEL", "DEBUG"},
                                    {"CONFIG", "DATA_DIRECTORY", (m_root / "dat").string() + "/"},
                                    {"FLOW", "MACHINE_TYPE", machineType},
                                    {"POS_INTERFACE", "POS_PORT", std::to_string(m_posPort)},
                                    {"TEST_INTERFACE", "SOCKET_PORT", std::to_string(m_testPort)},
                                    {"STORAGE", "DATABASE_PORT", std::to_string(m_databasePort)}};
        all.insert(all.end(), settings.begin(), settings.end());
        for (const Setting& setting : all)
        {
            setIniValue(config, setting);
        }
        std::ofstream((m_root / "cfg" / "config.ini").string(), std::ios::binary) << config;
        // The controller is started only after config.ini is written.
        m_pid = startController(m_root);
    }

    ~SimulatedStation()
    {
        // After `stop`, `m_pid` is -1 and no kill is sent.
        if (m_pid > 0)
        {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        // The error_code overload keeps a failed removal from throwing in the destructor.
        boost::system::error_code ignored;
        boost::filesystem::remove_all(m_root, ignored);
    }

    SimulatedStation(const SimulatedStation&) = delete;
    SimulatedStation& operator=(const SimulatedStation&) = delete;

    // Each start prints the banner once, so `starts` of 2 waits for the first restart; the wait is
    // 60 s.
    bool running(std::size_t starts = 1)
    {
        return waitUntil([&] { return count(out(), "Stop/Abort application with Ctrl-c.") >= starts; },
                         std::chrono::seconds(60));
    }
    bool logHas(const std::string& text, std::chrono::seconds timeout = std::chrono::seconds(10))
    {
        return waitUntil([&] { return mainLog().find(text) != std::string::npos; }, timeout);
    }
    std::string out() const { return readFile(m_root / "stdout.txt"); }
    std::string mainLog() const { return readFile(m_root / "log" / "log.txt"); }
    const boost::filesystem::path& root() const { return m_root; }
    pid_t pid() const { return m_pid; }
    uint16_t posPort() const { return m_posPort; }
    uint16_t databasePort() const { return m_databasePort; }

    scenario::ScenarioSettings settings() const
    {
        scenario::ScenarioSettings settings;
        settings.posPort = m_posPort;
        settings.testPort = m_testPort;
        settings.pid = m_pid;
        return settings;
    }

    // Runs the scenario with the given runner; a failure shows the transcript
    // and the end of the main log.
    ::testing::AssertionResult run(scenario::ScenarioRunner& runner, const std::string& text, const std::string& name)
    {
        if (runner.run(text, name))
        {
            return ::testing::AssertionSuccess();
        }
        // The failure message shows the runner's failure, the last 80 lines of the transcript and
        // the last 60 lines of the main log.
        return ::testing::AssertionFailure() << runner.failure() << "\n--- transcript\n"
                                             << tail(runner.transcript(), 80) << "--- end of log.txt\n"
                                             << tail(mainLog(), 60);
    }

    ::testing::AssertionResult run(const std::string& text, const std::string& name)
    {
        // Each call builds a new runner on the station's ports and pid.
        scenario::ScenarioRunner runner(settings());
        return run(runner, text, name);
    }

    // Exit code after SIGINT, -1 when the controller did not end in time.
    int stop()
    {
        int status = 0;
        const bool exited = stopController(m_pid, status);
        // Cleared in either case, so the destructor does not kill a process that is already
        // stopped.
        m_pid = -1;
        if (!exited)
        {
            return -1;
        }
        // A controller ended by a signal gives 128 plus its number, e.g. 137 for SIGKILL.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    // The runner's network classes log here, not beside the test.
    test::ScopedLogDirectory m_logs{Logger::WARNING};
    boost::filesystem::path m_root;
    // -1 means no process is running.
    pid_t m_pid = -1;
    uint16_t m_posPort = 0;
    uint16_t m_testPort = 0;
    uint16_t m_databasePort = 0;
};

} // namespace e2e
} // namespace sco
} // namespace zarn
