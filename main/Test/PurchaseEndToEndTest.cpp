// Whole purchases from outside: the built controller with hardware simulation
// on, driven over its POS and test links by the scenario runner exactly as a
// POS and a station test rig would.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <iomanip>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "LibSCOExtMessages/Source/InterfaceVersions.h"
#include "LibTestInterface/Test/tools/ScenarioRunner.h"
#include "LibUtilities/Test/NetworkTestSupport.h"
#include "main/Test/EndToEndSupport.h"

namespace {

namespace fs = boost::filesystem;
using namespace std::chrono_literals;
using namespace zarn::sco::e2e;
using zarn::sco::scenario::ScenarioRunner;
using zarn::sco::scenario::ScenarioSettings;

const fs::path kScenarios = fs::path(SCO_SOURCE_DIR) / "LibTestInterface" / "Test" / "tools" / "scenarios";

void replaceValue(std::string& config, const std::string& key, const std::string& value)
{
    const auto at = config.find(key + "=");
    ASSERT_NE(std::string::npos, at) << key;
    config.replace(at, config.find('\n', at) - at, key + "=" + value);
}

std::string tail(const std::string& text, std::size_t lines)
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
class Station
{
public:
    explicit Station(const std::string& machineType, const std::string& testMachineType = "ZK",
                     const std::string& extraConfig = "")
        : m_root(createInstallTree("sco-buy-%%%%-%%%%-%%%%"))
    {
        std::set<uint16_t> ports;
        while (ports.size() < 3)
        {
            ports.insert(zarn::sco::nettest::freePort());
        }
        auto port = ports.begin();
        m_posPort = *port++;
        m_testPort = *port++;
        const uint16_t databasePort = *port;

        const std::string shipped = readFile(fs::path(SCO_SOURCE_DIR) / "install" / "cfg" / "config.ini");
        std::string config = shipped;
        replaceValue(config, "LOG_LEVEL", "DEBUG");
        replaceValue(config, "DATA_DIRECTORY", (m_root / "dat").string() + "/");
        config += "\n[POS_INTERFACE]\nPOS_PORT=" + std::to_string(m_posPort) + "\n[TEST_INTERFACE]\nSOCKET_PORT=" +
                  std::to_string(m_testPort) + "\n[STORAGE]\nDATABASE_PORT=" + std::to_string(databasePort) + "\n" +
                  extraConfig;
        std::string test = config;
        replaceValue(config, "MACHINE_TYPE", machineType);
        replaceValue(test, "MACHINE_TYPE", testMachineType);
        std::ofstream((m_root / "cfg" / "config.ini").string(), std::ios::binary) << config;
        std::ofstream((m_root / "cfg" / "config_test.ini").string(), std::ios::binary) << test;
        m_pid = startController(m_root);
    }

    ~Station()
    {
        if (m_pid > 0)
        {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        boost::system::error_code ignored;
        fs::remove_all(m_root, ignored);
    }

    bool running(std::size_t starts = 1)
    {
        return waitUntil([&] { return count(out(), "Stop/Abort application with Ctrl-c.") >= starts; }, 60s);
    }
    std::string out() const { return readFile(m_root / "stdout.txt"); }
    std::string mainLog() const { return readFile(m_root / "log" / "log.txt"); }
    const fs::path& root() const { return m_root; }
    pid_t pid() const { return m_pid; }

    ScenarioSettings settings() const
    {
        ScenarioSettings settings;
        settings.posPort = m_posPort;
        settings.testPort = m_testPort;
        settings.pid = m_pid;
        settings.logDirectory = (m_root / "log").string();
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
        return run(readFile(kScenarios / file), file);
    }

    int stop()
    {
        int status = 0;
        if (!stopController(m_pid, status))
        {
            m_pid = -1;
            return -1;
        }
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    // The runner's network classes log here, not beside the test.
    zarn::sco::test::ScopedLogDirectory m_logs{zarn::sco::Logger::WARNING};
    fs::path m_root;
    pid_t m_pid = -1;
    uint16_t m_posPort = 0;
    uint16_t m_testPort = 0;
};

// The shipped Zelkan scenarios one after the other on one station: each
// leaves it empty and CLOSED for the next purchase.
TEST(PurchaseEndToEnd, ShippedZelkanScenariosPassOneAfterTheOther)
{
    Station station("ZK");
    ASSERT_TRUE(station.running()) << station.out();
    for (const char* file : {"zk_purchase.scn", "zk_error_scan.scn", "zk_error_inc.scn", "zk_error_away.scn",
                             "zk_error_touch.scn", "zk_extended_error.scn", "zk_pos_reconnect.scn", "zk_purchase.scn"})
    {
        ASSERT_TRUE(station.runFile(file));
    }
    EXPECT_EQ(0, station.stop());
}

// Every interface version of the link's table is negotiated and then in force
// for a request; a version outside the table is refused, with its record once
// 5.0 is in force.
TEST(PurchaseEndToEnd, NegotiatesEachSupportedVersionAndRefusesAnOther)
{
    Station station("ZK");
    ASSERT_TRUE(station.running()) << station.out();
    std::ostringstream scenario;
    scenario << std::fixed << std::setprecision(1);
    for (const float version : zarn::sco::pos::apiVersions)
    {
        scenario << "negotiate " << version << "\n"
                 << "pos Get session state\nexpect pos ack\nexpect pos \"Session state\" state=CLOSED\n";
    }
    scenario << "pos Set highest api version api_version=3.4\nexpect pos nak\n"
                "negotiate 5.0\n"
                "pos Set highest api version api_version=3.4\n"
                "expect pos nak error_code=200 description=\"Nak due to non supported interface version parameter\" "
                "opt_parameter[0].value=api_version opt_parameter[1].value=3.4 "
                "\"opt_parameter[2].value=Set highest api version\"\n"
                "pos Get session state\nexpect pos ack\nexpect pos \"Session state\" state=CLOSED system_blocked=false\n";
    EXPECT_TRUE(station.run(scenario.str(), "versions"));
    EXPECT_EQ(0, station.stop());
}

// Signal 62 in the middle of an open sale of a Quobel station: it comes back
// CLOSED, the POS link takes the reconnecting POS again and the exit logic
// still holds the sale's receipt; signal 64 then restarts it in test mode, on
// config_test.ini (a Zelkan station here, to tell the two apart).
TEST(PurchaseEndToEnd, RestartKeepsTheOpenSalesReceiptAndSignal64EntersTestMode)
{
    // Pack belts found empty after a second, not eight, before a sale may start.
    Station station("QB", "ZK", "[EXIT]\nPACK_BELT_EMPTY_TIMEOUT_SEC=1\n");
    ASSERT_TRUE(station.running()) << station.out();
    // The exit belts must be known empty before a session may start.
    ASSERT_TRUE(station.run("negotiate 5.0\n"
                            "pos Get system info\nexpect pos ack\nexpect pos \"System info\" system_type=QB\n"
                            "poll every 500 within 60000\n"
                            "  pos Get session state\n"
                            "  expect pos \"Session state\" ref_id=$last occupied=false within 2000\n"
                            "end\n"
                            "pos Start session receipt_id=R4711\nexpect pos ack\n"
                            "pos Get session state\nexpect pos ack\nexpect pos \"Session state\" state=OPEN\n",
                            "open sale"));
    ScenarioRunner runner(station.settings());
    const bool restarted = runner.run("signal 62\n"
                                      "reconnected pos within 60000\n"
                                      "reconnected test within 60000\n"
                                      "negotiate 5.0\n"
                                      "pos Get session state\nexpect pos ack\nexpect pos \"Session state\" state=CLOSED\n"
                                      "expect log log.txt \"Found receiptID: R4711\" within 10000\n",
                                      "restart");
    EXPECT_TRUE(restarted) << runner.failure() << "\n" << runner.transcript() << tail(station.mainLog(), 60);
    EXPECT_EQ(2u, count(station.out(), "[START]"));
    std::string receipts;
    for (const char* belt : {"BottomLeft", "BottomRight", "Top"})
    {
        receipts += readFile(station.root() / (std::string("packBelt") + belt + "ReceiptMemory.txt"));
    }
    EXPECT_NE(std::string::npos, receipts.find("R4711\tOPEN")) << receipts;

    const bool testMode = runner.run("signal 64\n"
                                     "reconnected pos within 60000\n"
                                     "negotiate 5.0\n"
                                     "pos Get system info\nexpect pos ack\nexpect pos \"System info\" system_type=ZK\n"
                                     "weight 300 100\n",
                                     "test mode");
    EXPECT_TRUE(testMode) << runner.failure() << "\n" << runner.transcript() << tail(station.mainLog(), 60);
    EXPECT_EQ(3u, count(station.out(), "[START]"));
    EXPECT_EQ(0, station.stop());
}

} // namespace
