// A station for the scenario tests: the built controller in a temp install
// tree with hardware simulation on, its ports free ones, and the scenario
// runner pointed at its POS and test ports and its main log.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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

namespace fs = boost::filesystem;
using scenario::ScenarioRunner;
using scenario::ScenarioSettings;

inline const fs::path& scenarioFolder()
{
    static const fs::path folder = fs::path(SCO_SOURCE_DIR) / "LibTestInterface" / "Test" / "tools" / "scenarios";
    return folder;
}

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

// Scenario lines that open a sale on a Quobel station, which refuses one until
// its exit belts are known to be empty: the POS asks again until it is taken.
inline std::string startQuobelSale(const std::string& receiptId)
{
    return "poll every 500 within 60000\n"
           "  pos Get session state\n"
           "  expect pos \"Session state\" ref_id=$last occupied=false within 2000\n"
           "  pos Start session receipt_id=" +
           receiptId +
           "\n"
           "  expect pos ack\n"
           "end\n";
}

// The controller in a temp install tree on the shipped configuration with
// hardware simulation, its POS, test and weight database ports free ones (a
// database port given is taken instead); settings replace or add keys in both
// files; config_test.ini is the same but for the machine type given for test
// mode.
class Station : public StationProcess
{
public:
    explicit Station(const std::string& machineType, const std::vector<Setting>& settings = {},
                     const std::string& testMachineType = "ZK", uint16_t databasePort = 0)
        : StationProcess("sco-buy-%%%%-%%%%-%%%%")
    {
        std::set<uint16_t> ports;
        while (ports.size() < 3)
        {
            ports.insert(nettest::freePort());
        }
        auto port = ports.begin();
        m_posPort = *port++;
        m_testPort = *port++;
        m_databasePort = databasePort != 0 ? databasePort : *port;

        std::string config = readFile(fs::path(SCO_SOURCE_DIR) / "install" / "cfg" / "config.ini");
        std::vector<Setting> all = {{"LOG", "LOG_LEVEL", "DEBUG"},
                                    {"CONFIG", "DATA_DIRECTORY", (root() / "dat").string() + "/"},
                                    {"POS_INTERFACE", "POS_PORT", std::to_string(m_posPort)},
                                    {"TEST_INTERFACE", "SOCKET_PORT", std::to_string(m_testPort)},
                                    {"STORAGE", "DATABASE_PORT", std::to_string(m_databasePort)}};
        all.insert(all.end(), settings.begin(), settings.end());
        for (const Setting& setting : all)
        {
            setIniValue(config, setting);
        }
        std::string test = config;
        setIniValue(config, {"FLOW", "MACHINE_TYPE", machineType});
        setIniValue(test, {"FLOW", "MACHINE_TYPE", testMachineType});
        std::ofstream((root() / "cfg" / "config.ini").string(), std::ios::binary) << config;
        std::ofstream((root() / "cfg" / "config_test.ini").string(), std::ios::binary) << test;
        start();
    }

    bool logHas(const std::string& text, std::chrono::seconds timeout = std::chrono::seconds(10))
    {
        return waitUntil([&] { return mainLog().find(text) != std::string::npos; }, timeout);
    }
    uint16_t posPort() const { return m_posPort; }
    uint16_t databasePort() const { return m_databasePort; }

    ScenarioSettings settings() const
    {
        ScenarioSettings settings;
        settings.posPort = m_posPort;
        settings.testPort = m_testPort;
        settings.pid = pid();
        settings.logDirectory = (root() / "log").string();
        return settings;
    }

    // Runs the scenario with the given runner; a failure shows the transcript
    // and the end of the main log. A scenario that runs into the flow logic's
    // re-post guard fails: the customer has seen a burst of errors by then.
    ::testing::AssertionResult run(ScenarioRunner& runner, const std::string& text, const std::string& name)
    {
        if (runner.run(text, name))
        {
            return repostGuardQuiet(name);
        }
        return ::testing::AssertionFailure() << runner.failure() << "\n--- transcript\n"
                                             << tail(runner.transcript(), 80) << "--- end of log.txt\n"
                                             << tail(mainLog(), 60);
    }

    // Fails when the main log holds the flow logic's re-post guard line.
    ::testing::AssertionResult repostGuardQuiet(const std::string& name)
    {
        const std::string log = mainLog();
        const std::string::size_type guard = log.find(" re-posted in ");
        if (guard == std::string::npos)
        {
            return ::testing::AssertionSuccess();
        }
        const std::string::size_type begin = log.rfind('\n', guard) + 1;
        return ::testing::AssertionFailure() << name << " ran into the re-post guard: "
                                             << log.substr(begin, log.find('\n', guard) - begin);
    }

    ::testing::AssertionResult run(const std::string& text, const std::string& name)
    {
        ScenarioRunner runner(settings());
        return run(runner, text, name);
    }

    ::testing::AssertionResult runFile(const std::string& file)
    {
        return run(readFile(scenarioFolder() / file), file);
    }

private:
    // The runner's network classes log here, not beside the test.
    test::ScopedLogDirectory m_logs{Logger::WARNING};
    uint16_t m_posPort = 0;
    uint16_t m_testPort = 0;
    uint16_t m_databasePort = 0;
};

} // namespace e2e
} // namespace sco
} // namespace zarn
