// Runs the controller as the Quobel model on the shipped configuration, whose
// simulated light curtain must be configured and answer its pings, before and
// after a restart by signal.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "main/Test/EndToEndSupport.h"

namespace {

namespace fs = boost::filesystem;
using namespace std::chrono_literals;
using namespace zarn::sco::e2e;

TEST(LightCurtainEndToEnd, ShippedConfigurationRunsTheSimulatedCurtainAcrossARestart)
{
    const fs::path root = createInstallTree("sco-lc-%%%%-%%%%-%%%%");
    // The shipped file, with the log level raised to see the curtain's lines;
    // the argument chooses the first pass only, so the restart needs QB here.
    std::string config = readFile(fs::path(SCO_SOURCE_DIR) / "install" / "cfg" / "config.ini");
    ASSERT_NE(std::string::npos, config.find("NUMBER_OF_LIGHTCURTAINS=1"));
    const auto level = config.find("LOG_LEVEL=");
    ASSERT_NE(std::string::npos, level);
    config.replace(level, config.find('\n', level) - level, "LOG_LEVEL=DEBUG");
    const auto type = config.find("MACHINE_TYPE=ZK");
    ASSERT_NE(std::string::npos, type);
    config.replace(type, 15, "MACHINE_TYPE=QB");
    useFreePorts(config);
    std::ofstream((root / "cfg" / "config.ini").string(), std::ios::binary) << config;

    const fs::path out = root / "stdout.txt";
    const pid_t pid = startController(root, "QB");
    ASSERT_GT(pid, 0);
    const fs::path log = root / "log" / "log.txt";
    auto logCount = [&](const std::string& token) { return count(readFile(log), token); };

    EXPECT_TRUE(waitUntil([&] { return logCount("(1) Ping OK") >= 1; }, 30s)) << readFile(out);
    EXPECT_EQ(1u, logCount("(1) Start command, send: C1"));
    EXPECT_EQ(0u, logCount("Expected status message after"));
    const std::size_t before = logCount("(1) Ping OK");

    kill(pid, 62);
    EXPECT_TRUE(waitUntil([&] { return count(readFile(out), "[START]") >= 2; }, 30s)) << readFile(out);
    EXPECT_TRUE(waitUntil([&] { return logCount("(1) Start command, send: C1") >= 2; }, 30s));
    EXPECT_TRUE(waitUntil([&] { return logCount("(1) Ping OK") > before; }, 30s));
    EXPECT_EQ(0u, logCount("Expected status message after"));

    int status = 0;
    const bool exited = stopController(pid, status);
    EXPECT_TRUE(exited);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readFile(out);
    EXPECT_EQ(2u, count(readFile(out), "[START]"));
    EXPECT_EQ("", sanitizerReports(root));
    boost::system::error_code ignored;
    fs::remove_all(root, ignored);
}

} // namespace
