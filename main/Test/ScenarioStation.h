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

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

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

inline void replaceValue(std::string& config, const std::string& key, const std::string& value)
{
    const auto at = config.find(key + "=");
    ASSERT_NE(std::string::npos, at) << key;
    config.replace(at, config.find('\n', at) - at, key + "=" + value);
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

// The controller in a temp install tree on the shipped configuration with
// hardware simulation, its POS, test and weight database ports free ones;
// config_test.ini is the same but for the machine type given for test mode.
class Station : public StationProcess
{
public:
    explicit Station(const std::string& machineType, const std::string& testMachineType = "ZK",
                     const std::string& extraConfig = "")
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
        const uint16_t databasePort = *port;

        const std::string shipped = readFile(fs::path(SCO_SOURCE_DIR) / "install" / "cfg" / "config.ini");
        std::string config = shipped;
        replaceValue(config, "LOG_LEVEL", "DEBUG");
        replaceValue(config, "DATA_DIRECTORY", (root() / "dat").string() + "/");
        config += "\n[POS_INTERFACE]\nPOS_PORT=" + std::to_string(m_posPort) + "\n[TEST_INTERFACE]\nSOCKET_PORT=" +
                  std::to_string(m_testPort) + "\n[STORAGE]\nDATABASE_PORT=" + std::to_string(databasePort) + "\n" +
                  extraConfig;
        std::string test = config;
        replaceValue(config, "MACHINE_TYPE", machineType);
        replaceValue(test, "MACHINE_TYPE", testMachineType);
        std::ofstream((root() / "cfg" / "config.ini").string(), std::ios::binary) << config;
        std::ofstream((root() / "cfg" / "config_test.ini").string(), std::ios::binary) << test;
        start();
    }

    ScenarioSettings settings() const
    {
        ScenarioSettings settings;
        settings.posPort = m_posPort;
        settings.testPort = m_testPort;
        settings.pid = pid();
        settings.logDirectory = (root() / "log").string();
        return settings;
    }

    // Runs the scenario with a runner of its own; a failure shows the
    // transcript and the end of the main log.
    ::testing::AssertionResult run(const std::string& text, const std::string& name)
    {
        ScenarioRunner runner(settings());
        if (runner.run(text, name))
        {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << runner.failure() << "\n--- transcript\n"
                                             << runner.transcript() << "--- end of log.txt\n"
                                             << tail(mainLog(), 60);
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
};

} // namespace e2e
} // namespace sco
} // namespace zarn
