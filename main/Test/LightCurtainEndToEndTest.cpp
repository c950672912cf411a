// Runs the controller as the Quobel model on the shipped configuration, whose
// simulated light curtain must be configured and answer its pings, before and
// after a restart by signal; and with one serial curtain on a pseudo-terminal
// that sends the longest passage it can.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "LibLightCurtain/Test/LightCurtainTestSupport.h"
#include "LibUtilities/Test/NetworkTestSupport.h"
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

// The Quobel station without boards and scales, with one serial curtain of
// 4096 lines on the fake curtain's pty, contour data on and heights measured;
// returns once the curtain is set up and has answered the first ping.
bool startSerialCurtainStation(StationProcess& station, zarn::sco::test::FakeCurtain& curtain)
{
    std::ofstream((station.root() / "cfg" / "config.ini").string(), std::ios::binary)
        // Inside the tree (the station runs in its root): a folder beside it
        // would outlive the test and be shared by stations running at once.
        << "[CONFIG]\nDATA_DIRECTORY=" << (station.root() / "dat").string() << "/\n"
        << "[FLOW]\nMACHINE_TYPE=QB\n"
        << "[EXTENDED_FUNCTION]\nHW_SIMULATION=0\n"
        << "[LOG]\nLOG_LEVEL=INFO\n"
        << "[SCALE]\nNUMBER_OF_SCALES=0\n"
        << "[CONTROL_BOARD]\nNUMBER_OF_CONTROL_BOARDS=0\n"
        << "[POS_INTERFACE]\nPOS_PORT=" << zarn::sco::nettest::freePort() << "\n"
        << "[TEST_INTERFACE]\nSOCKET_PORT=" << zarn::sco::nettest::freePort() << "\n"
        << "[STORAGE]\nDATABASE_PORT=" << zarn::sco::nettest::freePort() << "\n"
        << "[LIGHTCURTAIN]\nNUMBER_OF_LIGHTCURTAINS=1\n1_CONNECTION_TYPE=COM\n1_COM_PORT=" << curtain.path()
        << "\n1_SELECTED_LINES=4096\n1_INIT_ENABLE_CONTOUR_DATA=1\n1_MEASURE_ARTICLE_HEIGHT=1\n"
        << "1_STORAGE_PATH=" << (station.root() / "dat" / "contours").string() << "\n";
    // AddressSanitizer's quarantine would hold every byte the station frees.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    const std::string options = sanitizer ? sanitizer : "";
    setenv("ASAN_OPTIONS", (options + ":quarantine_size_mb=0:allocator_release_to_os_interval_ms=100").c_str(), 1);
    station.start("QB");
    if (sanitizer)
    {
        setenv("ASAN_OPTIONS", options.c_str(), 1);
    }
    else
    {
        unsetenv("ASAN_OPTIONS");
    }
    return waitUntil([&] { return curtain.count("CS\r") >= 1; }, 60s);
}

// The worst passage outside bytes can build on a serial curtain of 4096
// lines: every scan obscured on all lines, more scans than a passage keeps.
// The station's resident memory rises by the curtain's budget at most and is
// back 10 s after the passage.
TEST(LightCurtainEndToEnd, WorstSerialPassageStaysWithinTheCurtainsBudget)
{
    zarn::sco::test::FakeCurtain curtain;
    StationProcess station("sco-lcmem-%%%%-%%%%-%%%%");
    ASSERT_TRUE(startSerialCurtainStation(station, curtain)) << station.out();
    const long before = residentKb(station.pid());
    ASSERT_GT(before, 0);

    std::atomic<bool> sampling{true};
    std::atomic<long> highest{before};
    std::thread sampler([&] {
        while (sampling)
        {
            highest = std::max(highest.load(), residentKb(station.pid()));
            std::this_thread::sleep_for(5ms);
        }
    });
    const std::string scan = zarn::sco::test::bytes({'Q', 0, 1, 0, 0xBF, 0xFF, 0x81, 0x0D});
    std::string passage = "T 0001 1\r";
    for (int i = 0; i < 5096; ++i)
    {
        passage += scan;
    }
    curtain.send(passage + "T 0002 0\rx\r");
    // The junk line behind the passage is logged once all of it is parsed.
    const bool parsed = waitUntil([&] { return count(station.mainLog(), "(1) Unknown command: x") >= 1; }, 60s);
    sampling = false;
    sampler.join();
    EXPECT_TRUE(parsed) << station.mainLog();
    EXPECT_EQ(1u, count(station.mainLog(), "(1) Contour holds 1024 columns of up to 4096 rows"));
    waitUntil([&] { return residentKb(station.pid()) - before <= 4 * 1024; }, 10s);
    const long after = residentKb(station.pid());
    RecordProperty("residentKbBefore", static_cast<int>(before));
    RecordProperty("residentKbHighest", static_cast<int>(highest));
    RecordProperty("residentKbAfter", static_cast<int>(after));
    std::cout << "resident KiB before " << before << ", highest " << highest << ", 10 s after " << after << "\n";
#if !defined(__SANITIZE_THREAD__)
    // ThreadSanitizer keeps a shadow and a history of every access resident:
    // under it the passage runs for its races, and the bytes it holds are
    // judged by the other builds.
    EXPECT_LE(highest - before, 16 * 1024);
#if !defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer keeps the shadow of freed memory resident: the return
    // is judged on a build without it.
    EXPECT_LE(after - before, 4 * 1024);
#endif
#endif
    EXPECT_EQ(0, station.stop());
}

// Junk from the curtain, in short writes: a few log lines with a count of
// what was skipped or refused, and the frames after it are read. 128 KiB of
// each: a sanitizer build parses so slowly that the pings behind a MiB go
// unanswered and the supervision reconnects the curtain.
TEST(LightCurtainEndToEnd, JunkFromASerialCurtainLogsAFewLines)
{
    zarn::sco::test::FakeCurtain curtain;
    StationProcess station("sco-lcjunk-%%%%-%%%%-%%%%");
    ASSERT_TRUE(startSerialCurtainStation(station, curtain)) << station.out();
    std::string random(128 * 1024, '\0');
    std::mt19937 generator(53);
    std::generate(random.begin(), random.end(), [&] { return static_cast<char>(generator() & 0xFF); });
    std::string statusHeads;
    while (statusHeads.size() < random.size())
    {
        statusHeads += "S\r";
    }
    for (const std::string& junk : {random, statusHeads})
    {
        const std::size_t linesBefore = count(station.mainLog(), " (1) ");
        const std::size_t marksBefore = count(station.mainLog(), "(1) Unknown command: z");
        for (std::size_t at = 0; at < junk.size(); at += 16)
        {
            curtain.send(junk.substr(at, 16));
        }
        // CRs end what the junk left open; the trigger frames are read, and
        // the line of the unknown byte behind them is written.
        curtain.send(std::string(32, '\r') + "T 0001 1\rT 0002 0\rz\r");
        const bool read =
            waitUntil([&] { return count(station.mainLog(), "(1) Unknown command: z") > marksBefore; }, 60s);
        const std::string log = station.mainLog();
        EXPECT_TRUE(read) << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
        EXPECT_LE(count(log, " (1) ") - linesBefore, 20u) << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
        EXPECT_NE(std::string::npos, log.find(" bytes of no frame", log.size() > 4000 ? log.size() - 4000 : 0));
    }
    EXPECT_EQ(0, station.stop());
}

// A version frame whose text holds a line end with a forged flow-logic ERROR
// line behind it and an escape sequence: the curtain's line quotes it escaped
// and the log keeps one line per entry.
TEST(LightCurtainEndToEnd, VersionFrameForgesNoLogLine)
{
    zarn::sco::test::FakeCurtain curtain;
    StationProcess station("sco-lcforge-%%%%-%%%%-%%%%");
    ASSERT_TRUE(startSerialCurtainStation(station, curtain)) << station.out();
    const std::string stamp = "2026-12-14T01:00:00.000000";
    curtain.send("$I:\n" + stamp + " LibFlowLogic StateMachineImplementation 100  ERROR forged\x1b[2J $\r");
    const std::string quoted = "\\n" + stamp + " LibFlowLogic StateMachineImplementation 100  ERROR forged\\x1b[2J $";
    EXPECT_TRUE(waitUntil([&] { return count(station.mainLog(), quoted) >= 1; }, 30s)) << station.mainLog();
    const std::string log = station.mainLog();
    EXPECT_EQ(0u, count(log, "\n" + stamp)) << log;
    EXPECT_EQ(std::string::npos, log.find('\x1b'));
    EXPECT_EQ(0, station.stop());
}

} // namespace
