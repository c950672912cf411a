// Starts the built controller in a temp install tree (bin/, cfg/, log/, dat/),
// signals it and checks its console texts, exit codes and main log.
#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <boost/filesystem.hpp>

#include "main/Test/EndToEndSupport.h"

namespace {

namespace fs = boost::filesystem;
using namespace std::chrono_literals;
using namespace zarn::sco::e2e;

// One install tree with the controller linked into bin/.
class InstallTree
{
public:
    InstallTree() : m_root(createInstallTree("sco-main-%%%%-%%%%-%%%%")) {}
    ~InstallTree()
    {
        EXPECT_EQ("", sanitizerReports(m_root));
        boost::system::error_code ec;
        fs::remove_all(m_root, ec);
    }

    void writeConfig(const std::string& name, const std::string& text)
    {
        std::string config =
            "[CONFIG]\nDATA_DIRECTORY=" + (m_root / "dat").string() + "/\n[LOG]\nLOG_LEVEL=TRACE\n" + text;
        useFreePorts(config);
        std::ofstream((m_root / "cfg" / name).string(), std::ios::binary) << config;
    }

    std::string mainLog() const { return readFile(m_root / "log" / "log.txt"); }
    const fs::path& root() const { return m_root; }

private:
    fs::path m_root;
};

// The controller as a child process; its output goes to files read on demand.
class Controller
{
public:
    Controller(const InstallTree& tree, const std::vector<std::string>& args) : m_out(tree.root() / "stdout.txt"), m_err(tree.root() / "stderr.txt")
    {
        const fs::path program = tree.root() / "bin" / "sco";
        const ControllerEnvironment environment(tree.root());
        m_pid = fork();
        if (m_pid == 0)
        {
            endWithTheTestProcess();
            const int out = open(m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open(m_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int in = open("/dev/null", O_RDONLY);
            if (out < 0 || err < 0 || in < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || dup2(in, 0) < 0 ||
                chdir(tree.root().c_str()) != 0)
            {
                _exit(126);
            }
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(program.c_str()));
            for (const std::string& arg : args)
            {
                argv.push_back(const_cast<char*>(arg.c_str()));
            }
            argv.push_back(nullptr);
            execve(program.c_str(), argv.data(), environment.get());
            _exit(127);
        }
    }

    ~Controller()
    {
        if (m_pid > 0 && !m_exited)
        {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }

    std::string out() const { return readFile(m_out); }
    std::string err() const { return readFile(m_err); }

    // Waits until standard output holds the token `count` times.
    bool waitForOutput(const std::string& token, int count = 1, std::chrono::seconds timeout = 60s)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline)
        {
            if (static_cast<int>(zarn::sco::e2e::count(out(), token)) >= count)
            {
                return true;
            }
            if (exited())
            {
                return false;
            }
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    void signal(int number) { kill(m_pid, number); }
    pid_t pid() const { return m_pid; }

    // Waits until no signal of the number waits for delivery any more: its
    // handler has taken it.
    bool signalTaken(int number, std::chrono::seconds timeout = 10s)
    {
        const unsigned long long bit = 1ull << (number - 1);
        return waitUntil(
            [&] {
                std::istringstream status(readFile("/proc/" + std::to_string(m_pid) + "/status"));
                for (std::string line; std::getline(status, line);)
                {
                    if ((line.rfind("ShdPnd:", 0) == 0 || line.rfind("SigPnd:", 0) == 0) &&
                        (std::stoull(line.substr(7), nullptr, 16) & bit) != 0)
                    {
                        return false;
                    }
                }
                return true;
            },
            timeout);
    }

    // Exit code, or -1 when the process did not end in time (it is then killed).
    int waitExit(std::chrono::seconds timeout = 60s)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!exited())
        {
            if (std::chrono::steady_clock::now() > deadline)
            {
                return -1;
            }
            std::this_thread::sleep_for(20ms);
        }
        return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : 128 + WTERMSIG(m_status);
    }

private:
    bool exited()
    {
        if (!m_exited && waitpid(m_pid, &m_status, WNOHANG) == m_pid)
        {
            m_exited = true;
        }
        return m_exited;
    }

    fs::path m_out;
    fs::path m_err;
    pid_t m_pid = -1;
    int m_status = 0;
    bool m_exited = false;
};

const char* const kRunning = "Stop/Abort application with Ctrl-c.";

// Positions of the lines in order; fails when one is missing or out of order.
void expectInOrder(const std::string& text, const std::vector<std::string>& lines)
{
    std::string::size_type at = 0;
    for (const std::string& line : lines)
    {
        const auto found = text.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line;
        at = found + line.size();
    }
}

std::vector<std::string> startLines(const std::vector<std::string>& modules)
{
    std::vector<std::string> lines;
    for (const std::string& name : modules)
    {
        lines.push_back("Start module " + name + "\n");
    }
    return lines;
}

TEST(MainEndToEnd, ZkFromArgumentRunsAndStopsOnSigint)
{
    InstallTree tree;
    // The build's program itself, not a copy of it.
    EXPECT_TRUE(fs::equivalent(SCO_EXECUTABLE, tree.root() / "bin" / "sco"));
    tree.writeConfig("config.ini", "");
    Controller sco(tree, {"ZK"});
    ASSERT_TRUE(sco.waitForOutput(kRunning)) << sco.out() << sco.err();
    sco.signal(SIGINT);
    EXPECT_EQ(0, sco.waitExit());
    const std::string out = sco.out();
    expectInOrder(out, {"[START]\n", "System type ZK chosen from argument.", "...", " Stop/Abort application with Ctrl-c.",
                        "\n[DONE]\n"});
    EXPECT_EQ(std::string::npos, out.find("[RESTARTING]"));

    const std::string log = tree.mainLog();
    expectInOrder(log, startLines({"Configuration", "FlowLogic", "LogFileManager", "POS_Interface", "Scale",
                                   "SystemMonitor", "TestInterface", "WeightDatabase", "WeightLogic"}));
    expectInOrder(log, {"Stop module WeightLogic\n", "Stop log module LogFileManager\n", "Destruct all modules\n"});
    EXPECT_EQ(std::string::npos, log.find("Start module Service"));
}

TEST(MainEndToEnd, NegativeCharacterLimitCutsNoLine)
{
    InstallTree tree;
    tree.writeConfig("config.ini", "CHARACTER_LIMIT=-1\n"); // lands in [LOG]
    Controller sco(tree, {"ZK"});
    ASSERT_TRUE(sco.waitForOutput(kRunning)) << sco.out() << sco.err();
    sco.signal(SIGINT);
    EXPECT_EQ(0, sco.waitExit());
    const std::string log = tree.mainLog();
    EXPECT_NE(std::string::npos, log.find("Destruct all modules\n"));
    EXPECT_EQ(std::string::npos, log.find("OMITTING"));
}

struct SwitchCase
{
    std::string type;
    std::string switches;
    std::vector<std::string> startOrder;
};

class MainVariants : public ::testing::TestWithParam<SwitchCase>
{
};

TEST_P(MainVariants, ModulesStartInNameOrderAndStopWithLogFileManagerLast)
{
    const SwitchCase& c = GetParam();
    InstallTree tree;
    tree.writeConfig("config.ini", "[FLOW]\nMACHINE_TYPE=" + c.type + "\n[EXTENDED_FUNCTION]\n" + c.switches);
    Controller sco(tree, {});
    ASSERT_TRUE(sco.waitForOutput(kRunning)) << sco.out() << sco.err();
    sco.signal(SIGINT);
    EXPECT_EQ(0, sco.waitExit());
    EXPECT_EQ(std::string::npos, sco.out().find("chosen from argument"));
    const std::string log = tree.mainLog();
    expectInOrder(log, startLines(c.startOrder));
    for (const char* optional : {"ArticleDatabase", "Attend_Interface", "LightTower", "Pay_Interface"})
    {
        const bool expected =
            std::find(c.startOrder.begin(), c.startOrder.end(), std::string(optional)) != c.startOrder.end();
        EXPECT_EQ(expected, log.find(std::string("Start module ") + optional + "\n") != std::string::npos) << optional;
    }
    expectInOrder(log, {"ApplicationImpl::stop", "Stop log module LogFileManager\n", "Destruct all modules\n"});
}

const std::string kAllOn =
    "ARTICLE_DATABASE=1\nHALVEK=1\nHW_SIMULATION=1\nLIGHT_TOWER=1\nSCO_CONTROLLED_LIGHT_TOWER=1\nTORMEL=1\n";

INSTANTIATE_TEST_SUITE_P(
    SwitchesOnAndOff, MainVariants,
    ::testing::Values(
        SwitchCase{"ZK", "", {"Configuration", "FlowLogic", "LogFileManager", "POS_Interface", "Scale", "SystemMonitor", "TestInterface", "WeightDatabase", "WeightLogic"}},
        SwitchCase{"ZK", kAllOn, {"ArticleDatabase", "Attend_Interface", "Configuration", "FlowLogic", "LightTower", "LogFileManager", "POS_Interface", "Pay_Interface", "Scale", "SystemMonitor", "TestInterface", "WeightDatabase", "WeightLogic"}},
        SwitchCase{"QB", "", {"Configuration", "ControlBoardContainer", "ExitLogic", "FlowLogic", "LightCurtain", "LogFileManager", "POS_Interface", "Scale", "Service", "SystemMonitor", "TestInterface", "WeightDatabase", "WeightLogic"}},
        SwitchCase{"QB", kAllOn, {"ArticleDatabase", "Attend_Interface", "Configuration", "ControlBoardContainer", "ExitLogic", "FlowLogic", "LightCurtain", "LightTower", "LogFileManager", "POS_Interface", "Pay_Interface", "Scale", "Service", "SystemMonitor", "TestInterface", "WeightDatabase", "WeightLogic"}},
        SwitchCase{"QB", "SCO_CONTROLLED_LIGHT_TOWER=1\n", {"Configuration", "ControlBoardContainer", "ExitLogic", "FlowLogic", "LightCurtain", "LightTower", "LogFileManager", "POS_Interface", "Scale", "Service", "SystemMonitor", "TestInterface", "WeightDatabase", "WeightLogic"}}),
    [](const ::testing::TestParamInfo<SwitchCase>& info) {
        return info.param.type + "_" + std::to_string(info.param.startOrder.size()) + "Modules";
    });

struct BadStart
{
    std::vector<std::string> args;
    std::string config;
    bool removeCfg;
    int exitCode;
    std::string text;
};

class MainBadStart : public ::testing::TestWithParam<BadStart>
{
};

TEST_P(MainBadStart, EndsWithItsCodeAndText)
{
    const BadStart& c = GetParam();
    InstallTree tree;
    tree.writeConfig("config.ini", c.config);
    if (c.removeCfg)
    {
        fs::remove_all(tree.root() / "cfg");
    }
    Controller sco(tree, c.args);
    EXPECT_EQ(c.exitCode, sco.waitExit());
    EXPECT_NE(std::string::npos, (sco.out() + sco.err()).find(c.text)) << sco.out() << sco.err();
}

const std::string kTypeText = "Type other than QB or ZK chosen in config. Type NOT available, exiting.";

INSTANTIATE_TEST_SUITE_P(
    Cases, MainBadStart,
    ::testing::Values(BadStart{{"qb"}, "", false, 4, kTypeText}, BadStart{{" QB"}, "", false, 4, kTypeText},
                      BadStart{{}, "", false, 4, kTypeText},
                      BadStart{{}, "[FLOW]\nMACHINE_TYPE=QB \n", false, 4, kTypeText},
                      // An empty argument is the chosen type, not a fall-back to the configured one.
                      BadStart{{""}, "[FLOW]\nMACHINE_TYPE=ZK\n", false, 4, "System type  chosen from argument." + kTypeText},
                      BadStart{{"ZK"}, "", true, 4, "Failed to initialize configuration module."}),
    [](const ::testing::TestParamInfo<BadStart>& info) { return "Case" + std::to_string(info.index); });

TEST(MainEndToEnd, RestartSignalsRebuildTheApplicationFromTheConfiguredType)
{
    InstallTree tree;
    tree.writeConfig("config.ini", "[FLOW]\nMACHINE_TYPE=ZK\n");
    tree.writeConfig("config_test.ini", "[FLOW]\nMACHINE_TYPE=QB\n");
    Controller sco(tree, {"QB"});
    ASSERT_TRUE(sco.waitForOutput(kRunning)) << sco.out() << sco.err();

    sco.signal(62); // restart: the type now comes from config.ini
    ASSERT_TRUE(sco.waitForOutput(kRunning, 2)) << sco.out() << sco.err();
    sco.signal(64); // restart in test mode: config_test.ini
    ASSERT_TRUE(sco.waitForOutput(kRunning, 3)) << sco.out() << sco.err();
    sco.signal(SIGINT);
    EXPECT_EQ(0, sco.waitExit());

    const std::string out = sco.out();
    expectInOrder(out, {"[START]\n", "System type QB chosen from argument.", kRunning, "\n[DONE]\n[RESTARTING]\n",
                        "[START]\n", kRunning, "\n[DONE]\n[RESTARTING]\n", "[START]\n", kRunning, "\n[DONE]\n"});
    EXPECT_EQ(out.find("chosen from argument"), out.rfind("chosen from argument"));

    // QB, then ZK (no Service), then QB again from the test configuration.
    const std::string log = tree.mainLog();
    const auto first = log.find("Start module Service\n");
    const auto second = log.find("Destruct all modules\n");
    const auto third = log.find("Destruct all modules\n", second + 1);
    ASSERT_NE(std::string::npos, first);
    ASSERT_NE(std::string::npos, third);
    EXPECT_LT(first, second);
    const std::string zkPass = log.substr(second, third - second);
    EXPECT_NE(std::string::npos, zkPass.find("Start module WeightLogic\n"));
    EXPECT_EQ(std::string::npos, zkPass.find("Start module Service\n"));
    EXPECT_NE(std::string::npos, log.find("Start module Service\n", third));
}

TEST(MainEndToEnd, RestartSignalWhileTheConfigurationLoadsRestartsOnceStarted)
{
    InstallTree tree;
    // A long file keeps the first start-up in the configuration for a while
    // (a second or more, each key logged); both passes read it, within the wait.
    std::string bulk = "[FLOW]\nMACHINE_TYPE=ZK\n[BULK]\n";
    for (int i = 0; i < 5000; ++i)
    {
        bulk += "KEY_" + std::to_string(i) + "=value\n";
    }
    tree.writeConfig("config.ini", bulk);
    Controller sco(tree, {});
    ASSERT_TRUE(sco.waitForOutput("[START]\n")) << sco.out() << sco.err();
    sco.signal(62);
    ASSERT_TRUE(sco.waitForOutput(kRunning, 2)) << sco.out() << sco.err();
    sco.signal(SIGINT);
    EXPECT_EQ(0, sco.waitExit());
    expectInOrder(sco.out(), {"[START]\n", kRunning, "\n[DONE]\n[RESTARTING]\n", "[START]\n", kRunning, "\n[DONE]\n"});
}

// Each pass of the restart loop builds a new flow logic that settles in idle,
// and each stops cleanly.
TEST(MainEndToEnd, FlowLogicReachesIdleOnEveryRestart)
{
    for (const char* type : {"ZK", "QB"})
    {
        InstallTree tree;
        tree.writeConfig("config.ini",
                         std::string("[FLOW]\nMACHINE_TYPE=") + type + "\n[EXTENDED_FUNCTION]\nHW_SIMULATION=1\n");
        Controller sco(tree, {});
        // The flow settles in idle on its own thread after the running marker:
        // each stop waits for this pass's idle line.
        auto idleReached = [&tree](int passes) {
            return waitUntil([&] { return static_cast<int>(count(tree.mainLog(), "Enter Idle state")) >= passes; },
                             60s);
        };
        ASSERT_TRUE(sco.waitForOutput(kRunning)) << sco.out() << sco.err();
        const int restarts = 5;
        for (int pass = 1; pass <= restarts; ++pass)
        {
            ASSERT_TRUE(idleReached(pass)) << type << " pass " << pass << tree.mainLog();
            sco.signal(62);
            ASSERT_TRUE(sco.waitForOutput(kRunning, pass + 1)) << type << sco.out() << sco.err();
        }
        ASSERT_TRUE(idleReached(restarts + 1)) << type << tree.mainLog();
        sco.signal(SIGINT);
        EXPECT_EQ(0, sco.waitExit()) << type;

        const std::string log = tree.mainLog();
        auto count = [&log](const std::string& text) {
            int found = 0;
            for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            {
                ++found;
            }
            return found;
        };
        EXPECT_EQ(restarts + 1, count("Enter Idle state")) << type;
        EXPECT_EQ(restarts + 1, count("StateMachineImplementation init")) << type;
        // Other modules log the same words; the flow logic's lines name its source file.
        int flowDestructors = 0;
        std::istringstream lines(log);
        for (std::string line; std::getline(lines, line);)
        {
            if (line.find("LibFlowLogic StateMachineImplementation ") != std::string::npos &&
                line.find("Destructor finished") != std::string::npos)
            {
                ++flowDestructors;
            }
        }
        EXPECT_EQ(restarts + 1, flowDestructors) << type;
        EXPECT_EQ(0, count("Unexpected exception")) << type;
        EXPECT_EQ(0, count("not finished in time")) << type;
        // Every pass enters idle before its stop.
        std::string::size_type at = 0;
        for (int pass = 0; pass <= restarts; ++pass)
        {
            const auto idle = log.find("Enter Idle state", at);
            const auto stop = log.find("Stop module FlowLogic", at);
            ASSERT_NE(std::string::npos, idle) << type << " pass " << pass;
            ASSERT_NE(std::string::npos, stop) << type << " pass " << pass;
            EXPECT_LT(idle, stop) << type << " pass " << pass;
            at = stop + 1;
        }
        const std::string err = sco.err();
        EXPECT_EQ(std::string::npos, err.find("Sanitizer")) << err;
        EXPECT_EQ(std::string::npos, err.find("runtime error")) << err;
    }
}

TEST(MainEndToEnd, SecondSigintDuringStopEndsAtOnceWithCode2)
{
    InstallTree tree;
    tree.writeConfig("config.ini", "");
    Controller sco(tree, {"ZK"});
    ASSERT_TRUE(sco.waitForOutput(kRunning)) << sco.out() << sco.err();
    sco.signal(SIGINT);
    // Apart, so the two are not merged into one pending signal; the stop the
    // first begins at once lasts long enough for the second.
    ASSERT_TRUE(sco.signalTaken(SIGINT));
    sco.signal(SIGINT);
    EXPECT_EQ(2, sco.waitExit());
    // The threads the stop had not joined yet are no leak to the sanitizers:
    // the quick exit runs none of their exit checks.
    const std::string err = sco.err();
    EXPECT_EQ(std::string::npos, err.find("Sanitizer")) << err;
}

// Voluntary context switches of the controller's main thread: one per wake-up.
long mainThreadWakeups(pid_t pid)
{
    std::istringstream status(readFile("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);)
    {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
        {
            return std::stol(line.substr(24));
        }
    }
    return -1;
}

// The main thread of a running station sleeps until a signal: it does not
// wake to look at its flags.
TEST(MainEndToEnd, TheMainThreadOfARunningStationSleepsUntilASignal)
{
    InstallTree tree;
    tree.writeConfig("config.ini", "[FLOW]\nMACHINE_TYPE=ZK\n");
    Controller sco(tree, {});
    ASSERT_TRUE(sco.waitForOutput(kRunning)) << sco.out() << sco.err();
    const long before = mainThreadWakeups(sco.pid());
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(before, mainThreadWakeups(sco.pid()));
    sco.signal(62);
    ASSERT_TRUE(sco.waitForOutput(kRunning, 2)) << sco.out() << sco.err();
    sco.signal(SIGINT);
    EXPECT_EQ(0, sco.waitExit());
}

// The shipped configuration: hardware simulation with one simulated control
// scale, whose weight the weight logic reports stable, on every pass.
TEST(MainEndToEnd, ShippedConfigurationSimulatesOneControlScale)
{
    InstallTree tree;
    for (const auto& entry : fs::directory_iterator(SCO_INSTALL_CFG))
    {
        std::string text = readFile(entry.path());
        const std::string data = "DATA_DIRECTORY=../dat/";
        const auto at = text.find(data);
        if (at != std::string::npos)
        {
            text.replace(at, data.size(), "DATA_DIRECTORY=" + (tree.root() / "dat").string() + "/");
        }
        std::ofstream((tree.root() / "cfg" / entry.path().filename()).string(), std::ios::binary) << text;
    }
    Controller sco(tree, {});
    ASSERT_TRUE(sco.waitForOutput(kRunning)) << sco.out() << sco.err();
    const std::string stable = "Stable: 0 (Reporting: 0)";
    auto countInLog = [&](const std::string& line) {
        const std::string log = tree.mainLog();
        int found = 0;
        for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
        {
            ++found;
        }
        return found;
    };
    auto waitForLog = [&](const std::string& line, int count) {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (countInLog(line) < count && std::chrono::steady_clock::now() < deadline)
        {
            std::this_thread::sleep_for(50ms);
        }
        return countInLog(line) >= count;
    };
    ASSERT_TRUE(waitForLog(stable, 1)) << tree.mainLog();
    sco.signal(62);
    ASSERT_TRUE(sco.waitForOutput(kRunning, 2)) << sco.out() << sco.err();
    ASSERT_TRUE(waitForLog(stable, 2)) << tree.mainLog();
    sco.signal(SIGINT);
    EXPECT_EQ(0, sco.waitExit());

    const std::string log = tree.mainLog();
    const std::vector<std::string> pass = {"Scale is put in Test mode", "Weighing overload limit set to 25000",
                                           "Weighing overload limit set to 15000", stable};
    std::vector<std::string> twice = pass;
    twice.insert(twice.end(), pass.begin(), pass.end());
    expectInOrder(log, twice);
}

} // namespace

namespace {

// The weight database lives in <tree>/dat, wherever the controller is started
// from, also when the tree's bin/sco links to another tree's program: every
// folder comes from the program as started.
TEST(MainEndToEnd, WeightDatabaseUsesTheTreesDataFolder)
{
    for (const bool linked : {false, true})
    {
        SCOPED_TRACE(linked ? "linked" : "copied");
        InstallTree build;
        InstallTree tree;
        if (linked)
        {
            fs::remove(tree.root() / "bin" / "sco");
            fs::create_symlink(build.root() / "bin" / "sco", tree.root() / "bin" / "sco");
        }
        tree.writeConfig("config.ini", "[STORAGE]\nDATABASE_PORT=1\n");
        Controller sco(tree, {"ZK"});
        ASSERT_TRUE(sco.waitForOutput(kRunning)) << sco.out() << sco.err();
        sco.signal(SIGINT);
        EXPECT_EQ(0, sco.waitExit());
        EXPECT_TRUE(fs::exists(tree.root() / "dat" / "weights.db"));
        EXPECT_TRUE(fs::exists(tree.root() / "dat" / "POS_weight_ranges.db"));
        EXPECT_FALSE(fs::exists(tree.root().parent_path() / "dat" / "weights.db.bak"));
        EXPECT_FALSE(fs::exists(build.root() / "dat" / "weights.db"));
        EXPECT_FALSE(tree.mainLog().empty());
        EXPECT_FALSE(fs::exists(build.root() / "log" / "log.txt"));
    }
}

// A weights.db that another process holds while the controller starts is
// neither replaced by the older .bak nor put aside: the controller comes up
// and the newest weights stay.
TEST(MainEndToEnd, AWeightFileHeldAtStartKeepsItsNewestWeights)
{
    InstallTree tree;
    tree.writeConfig("config.ini", "[STORAGE]\nDATABASE_PORT=1\n");
    const std::string schema = "CREATE TABLE weights ( barcode TEXT PRIMARY KEY NOT NULL, weight REAL NOT NULL, "
                               "deviation REAL NOT NULL, number INTEGER NOT NULL );";
    const fs::path file = tree.root() / "dat" / "weights.db";
    sqlite3* older = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open((file.string() + ".bak").c_str(), &older));
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(older, (schema + "INSERT INTO weights VALUES ('old', 1, 0, 1);").c_str(), nullptr,
                                      nullptr, nullptr));
    sqlite3_close(older);
    sqlite3* holder = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(file.c_str(), &holder));
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(holder, (schema + "INSERT INTO weights VALUES ('newest', 2, 0, 1);").c_str(),
                                      nullptr, nullptr, nullptr));
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr));

    Controller sco(tree, {"ZK"});
    const bool running = sco.waitForOutput(kRunning);
    sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
    ASSERT_TRUE(running) << sco.out() << sco.err() << tree.mainLog();
    sco.signal(SIGINT);
    EXPECT_EQ(0, sco.waitExit());
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(holder, "SELECT group_concat(barcode) FROM weights", -1, &statement, nullptr));
    ASSERT_EQ(SQLITE_ROW, sqlite3_step(statement));
    EXPECT_EQ("newest", std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))));
    sqlite3_finalize(statement);
    sqlite3_close(holder);
    EXPECT_NE(std::string::npos, tree.mainLog().find("could not be checked")) << tree.mainLog();
    for (const auto& entry : fs::directory_iterator(tree.root() / "dat"))
    {
        EXPECT_NE(".damaged", entry.path().extension().string());
    }
}

TEST(MainEndToEnd, ADataFolderThatCannotHoldFilesEndsWithCode2)
{
    InstallTree tree;
    tree.writeConfig("config.ini", "[STORAGE]\nDATABASE_PORT=1\n");
    fs::remove_all(tree.root() / "dat");
    std::ofstream((tree.root() / "dat").string()) << "not a folder";
    Controller sco(tree, {"ZK"});
    EXPECT_EQ(2, sco.waitExit());
    EXPECT_NE(std::string::npos, tree.mainLog().find("is no folder and cannot be created")) << tree.mainLog();
}

// The shipped configuration with the log level raised, as `bash scripts/run.sh QB` runs it;
// with quobelAfterRestart the restarted passes run QB as well.
void writeShippedConfiguration(const InstallTree& tree, bool quobelAfterRestart = false)
{
    const fs::path shipped = fs::path(SCO_SOURCE_DIR) / "install" / "cfg" / "config.ini";
    std::string text = readFile(shipped);
    ASSERT_NE(std::string::npos, text.find("[CONTROL_BOARD]"));
    const auto level = text.find("LOG_LEVEL=");
    ASSERT_NE(std::string::npos, level);
    text.replace(level, text.find('\n', level) - level, "LOG_LEVEL=TRACE");
    if (quobelAfterRestart)
    {
        const auto type = text.find("MACHINE_TYPE=");
        ASSERT_NE(std::string::npos, type);
        text.replace(type, text.find('\n', type) - type, "MACHINE_TYPE=QB");
    }
    std::ofstream out((tree.root() / "cfg" / "config.ini").string(), std::ios::binary);
    out << text;
}

// Waits until the main log holds the text `count` times.
bool waitForLog(const InstallTree& tree, const std::string& text, int count = 1)
{
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline)
    {
        const std::string log = tree.mainLog();
        int found = 0;
        for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
        {
            ++found;
        }
        if (found >= count)
        {
            return true;
        }
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

const char* const kSimulatedBoardLines[] = {
    "Received request to open new simulated port: /dev/ttyS1",
    "Send initial photo sensor values",
    "setPhotoSensorState: m_packSensorStateValues false. Stop storing of setPhotoSensorState calls",
    "Exit type set to: 'dual line' according to initial sensor states",
};

TEST(MainEndToEnd, QuobelRunsOnTheSimulatedPhotoSensors)
{
    InstallTree tree;
    writeShippedConfiguration(tree);
    Controller sco(tree, {"QB"});
    ASSERT_TRUE(sco.waitForOutput(kRunning)) << sco.out() << sco.err();
    for (const char* line : kSimulatedBoardLines)
    {
        EXPECT_TRUE(waitForLog(tree, line)) << line;
    }
    sco.signal(SIGINT);
    EXPECT_EQ(0, sco.waitExit());
    EXPECT_NE(std::string::npos, tree.mainLog().find("Stopping control boards"));
}

TEST(MainEndToEnd, QuobelRestartedRightAfterItsStartRunsTheSimulatedPhotoSensorsAgain)
{
    InstallTree tree;
    writeShippedConfiguration(tree, true);
    Controller sco(tree, {"QB"});
    ASSERT_TRUE(sco.waitForOutput(kRunning)) << sco.out() << sco.err();
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitForLog(tree, "Received request to open new simulated port: /dev/ttyS1"));
    sco.signal(62);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    ASSERT_TRUE(sco.waitForOutput(kRunning, 2)) << sco.out() << sco.err();
    // The first pass ended before its exit type was due (2 s after the first status).
    for (const char* line : kSimulatedBoardLines)
    {
        const bool exitType = std::string(line).find("Exit type") == 0;
        EXPECT_TRUE(waitForLog(tree, line, exitType ? 1 : 2)) << line;
    }
    sco.signal(SIGINT);
    EXPECT_EQ(0, sco.waitExit());
}

} // namespace

namespace {

// The process's state letter from /proc (R, S, T, Z, ...), 0 when it is gone.
char processState(pid_t pid)
{
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const auto end = stat.rfind(')');
    return end == std::string::npos || end + 2 >= stat.size() ? 0 : stat[end + 2];
}

// The signal numbers pending for the whole process.
bool processPending(pid_t pid, int number)
{
    std::istringstream status(readFile("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);)
    {
        if (line.rfind("ShdPnd:", 0) == 0)
        {
            return (std::stoull(line.substr(7), nullptr, 16) & (1ull << (number - 1))) != 0;
        }
    }
    return false;
}

struct TogetherCase
{
    const char* model;
    int first;
    int second;
};

class MainSignalsTogether : public ::testing::TestWithParam<TogetherCase>
{
};

// A restart request and an interrupt that wait together (the station held
// while both are sent, in either order) end the station: the interrupt wins,
// whichever thread would have taken which signal.
TEST_P(MainSignalsTogether, EndTheStationWithCode0)
{
    const TogetherCase& c = GetParam();
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        SCOPED_TRACE(attempt);
        InstallTree tree;
        tree.writeConfig("config.ini",
                         std::string("[FLOW]\nMACHINE_TYPE=") + c.model + "\n[EXTENDED_FUNCTION]\nHW_SIMULATION=1\n");
        Controller sco(tree, {});
        ASSERT_TRUE(sco.waitForOutput(kRunning)) << sco.out() << sco.err();
        sco.signal(SIGSTOP);
        ASSERT_TRUE(waitUntil([&] { return processState(sco.pid()) == 'T'; }, 10s));
        sco.signal(c.first);
        sco.signal(c.second);
        ASSERT_TRUE(processPending(sco.pid(), SIGINT));
        ASSERT_TRUE(processPending(sco.pid(), 62));
        sco.signal(SIGCONT);
        EXPECT_EQ(0, sco.waitExit()) << sco.out();
        const std::string out = sco.out();
        EXPECT_EQ(1u, count(out, "[START]")) << out;
        EXPECT_EQ(0u, count(out, "[RESTARTING]")) << out;
        expectInOrder(out, {"[START]\n", kRunning, "\n[DONE]\n"});
    }
}

INSTANTIATE_TEST_SUITE_P(Orders, MainSignalsTogether,
                         ::testing::Values(TogetherCase{"ZK", 62, SIGINT}, TogetherCase{"ZK", SIGINT, 62},
                                           TogetherCase{"QB", 62, SIGINT}, TogetherCase{"QB", SIGINT, 62}),
                         [](const ::testing::TestParamInfo<TogetherCase>& info) {
                             return std::string(info.param.model) + "_" + std::to_string(info.param.first) + "_then_" +
                                    std::to_string(info.param.second);
                         });

// A station whose weight database runs a backup command soon after the start
// (it names itself, at another loopback address, as its master: the master's
// validation forces a run). The command ignores SIGTERM, so a plain stop waits
// its grace period for it, and writes its group to backup.pids.
class BackupStation
{
public:
    BackupStation()
    {
        const fs::path script = m_tree.root() / "bin" / "backup.sh";
        std::ofstream(script.string()) << "#!/bin/sh\ntrap '' TERM\necho $$ >> " << (m_tree.root() / "backup.pids").string()
                                       << "\nsleep 60\n";
        fs::permissions(script, fs::owner_all);
        m_tree.writeConfig("config.ini", "[FLOW]\nMACHINE_TYPE=ZK\n[STORAGE]\nDATABASE_ADDRESS=127.0.0.2\n"
                                         "DATABASE_BACKUP_COMMAND=" + script.string() + "\n");
    }

    InstallTree& tree() { return m_tree; }
    // The groups of the backup commands started so far.
    std::vector<pid_t> groups() const
    {
        std::vector<pid_t> found;
        std::istringstream lines(readFile(m_tree.root() / "backup.pids"));
        for (std::string line; std::getline(lines, line);)
        {
            found.push_back(static_cast<pid_t>(std::stol(line)));
        }
        return found;
    }
    bool commandRuns(std::size_t runs = 1)
    {
        return waitUntil([&] { return groups().size() >= runs; }, 60s);
    }

private:
    InstallTree m_tree;
};

// Whether a process of the group still lives (a zombie does not).
bool groupAlive(pid_t group)
{
    boost::system::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec))
    {
        const std::string stat = readFile(it->path() / "stat");
        const auto name = stat.rfind(')');
        if (name == std::string::npos)
        {
            continue;
        }
        std::istringstream fields(stat.substr(name + 2));
        char state = 0;
        long parent = 0;
        long processGroup = 0;
        if (fields >> state >> parent >> processGroup && processGroup == group && state != 'Z')
        {
            return true;
        }
    }
    return false;
}

// The quick exit (a second interrupt during the stop) ends the programs the
// station started with it, and still ends at once with code 2.
TEST(MainEndToEnd, TheQuickExitEndsTheBackupCommandsGroup)
{
    BackupStation station;
    Controller sco(station.tree(), {});
    ASSERT_TRUE(sco.waitForOutput(kRunning)) << sco.out() << sco.err();
    ASSERT_TRUE(station.commandRuns()) << station.tree().mainLog();
    const pid_t group = station.groups().front();
    ASSERT_TRUE(groupAlive(group));
    sco.signal(SIGINT);
    ASSERT_TRUE(sco.signalTaken(SIGINT));
    sco.signal(SIGINT);
    EXPECT_EQ(2, sco.waitExit());
    EXPECT_TRUE(waitUntil([&] { return !groupAlive(group); }, 10s)) << "the backup command outlived the station";
    if (groupAlive(group))
    {
        kill(-group, SIGKILL);
    }
}

// A restart signal that comes once the stop of an interrupt has begun (held
// here by the backup command) still turns the end into a new pass.
TEST(MainEndToEnd, ARestartSignalAfterTheStopBeganStartsANewPass)
{
    BackupStation station;
    Controller sco(station.tree(), {});
    ASSERT_TRUE(sco.waitForOutput(kRunning)) << sco.out() << sco.err();
    ASSERT_TRUE(station.commandRuns()) << station.tree().mainLog();
    sco.signal(SIGINT);
    ASSERT_TRUE(waitForLog(station.tree(), "Stop module WeightDatabase")) << station.tree().mainLog();
    sco.signal(62);
    ASSERT_TRUE(sco.waitForOutput(kRunning, 2)) << sco.out() << sco.err();
    ASSERT_TRUE(station.commandRuns(2)) << station.tree().mainLog();
    sco.signal(SIGINT);
    EXPECT_EQ(0, sco.waitExit());
    expectInOrder(sco.out(), {"[START]\n", kRunning, "\n[DONE]\n[RESTARTING]\n", "[START]\n", kRunning, "\n[DONE]\n"});
    EXPECT_EQ(2u, count(sco.out(), "[START]"));
    // The plain stop ended every backup command's group.
    for (const pid_t group : station.groups())
    {
        EXPECT_FALSE(groupAlive(group)) << group;
    }
}

// The station's thread that waits for the signals it takes (in sigwaitinfo,
// or in poll on the one descriptor that shows them), -1 when none does.
pid_t signalTakingThread(pid_t pid)
{
    boost::system::error_code ec;
    for (fs::directory_iterator it(fs::path("/proc") / std::to_string(pid) / "task", ec), end; !ec && it != end;
         it.increment(ec))
    {
        std::istringstream call(readFile(it->path() / "syscall"));
        long number = -1;
        unsigned long long fds = 0;
        unsigned long long count = 0;
        unsigned long long timeout = 0;
        call >> number >> std::hex >> fds >> count >> timeout;
        if (number == SYS_rt_sigtimedwait || (number == SYS_poll && count == 1 && (timeout & 0xffffffffull) == 0xffffffffull))
        {
            return static_cast<pid_t>(std::stol(it->path().filename().string()));
        }
    }
    return -1;
}

// Holds signals back from one thread of the station by ptrace: the thread runs
// on, each signal it stops for passed on, with the held signals added to its
// mask until release().
class HeldFromThread
{
public:
    HeldFromThread(pid_t thread, std::initializer_list<int> held) : m_thread(thread)
    {
        for (const int number : held)
        {
            m_held |= 1ull << (number - 1);
        }
    }
    ~HeldFromThread()
    {
        if (m_attached)
        {
            release();
        }
    }

    // Stops the thread and adds the held signals to its mask.
    bool hold()
    {
        m_attached = ptrace(PTRACE_SEIZE, m_thread, nullptr, nullptr) == 0;
        if (!m_attached || !stopped() || ptrace(PTRACE_GETSIGMASK, m_thread, sizeof m_mask, &m_mask) != 0)
        {
            return false;
        }
        uint64_t mask = m_mask | m_held;
        return ptrace(PTRACE_SETSIGMASK, m_thread, sizeof mask, &mask) == 0;
    }

    bool resume() { return ptrace(PTRACE_CONT, m_thread, nullptr, nullptr) == 0; }

    // Lets the thread go on from the stops it made since.
    void pass()
    {
        int status = 0;
        while (m_attached && waitpid(m_thread, &status, __WALL | WNOHANG) == m_thread)
        {
            if (!WIFSTOPPED(status))
            {
                m_attached = false;
                return;
            }
            const long number = status >> 16 == PTRACE_EVENT_STOP ? 0 : WSTOPSIG(status);
            ptrace(PTRACE_CONT, m_thread, nullptr, reinterpret_cast<void*>(number));
        }
    }

    // Gives the thread its own mask back and lets it go; the held signals
    // that wait are then its to take.
    void release()
    {
        if (stopped())
        {
            ptrace(PTRACE_SETSIGMASK, m_thread, sizeof m_mask, &m_mask);
            ptrace(PTRACE_DETACH, m_thread, nullptr, nullptr);
        }
        m_attached = false;
    }

private:
    // Interrupts the thread and waits for the stop, passing on the signals it
    // stops for first; false when it is gone.
    bool stopped()
    {
        if (ptrace(PTRACE_INTERRUPT, m_thread, nullptr, nullptr) != 0)
        {
            return false;
        }
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline)
        {
            int status = 0;
            const pid_t waited = waitpid(m_thread, &status, __WALL | WNOHANG);
            if (waited == m_thread && !WIFSTOPPED(status))
            {
                return false;
            }
            if (waited == m_thread && status >> 16 == PTRACE_EVENT_STOP)
            {
                return true;
            }
            if (waited == m_thread)
            {
                ptrace(PTRACE_CONT, m_thread, nullptr, reinterpret_cast<void*>(static_cast<long>(WSTOPSIG(status))));
            }
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    pid_t m_thread;
    uint64_t m_held = 0;
    uint64_t m_mask = 0;
    bool m_attached = false;
};

// An interrupt and a restart request that both wait before the pass decides
// end the station, whichever of the two would be handled first: the other is
// held from the thread that takes the signals until the stop is under way
// (held by the backup command), and must count all the same.
TEST(MainEndToEnd, SignalsWaitingTogetherEndTheStationInEitherOrder)
{
    for (const int held : {62, SIGINT})
    {
        SCOPED_TRACE(held == SIGINT ? "interrupt held" : "restart held");
        BackupStation station;
        Controller sco(station.tree(), {});
        ASSERT_TRUE(sco.waitForOutput(kRunning)) << sco.out() << sco.err();
        ASSERT_TRUE(station.commandRuns()) << station.tree().mainLog();
        pid_t thread = -1;
        ASSERT_TRUE(waitUntil([&] { return (thread = signalTakingThread(sco.pid())) > 0; }, 10s));
        HeldFromThread hold(thread, {held});
        ASSERT_TRUE(hold.hold());
        sco.signal(62);
        sco.signal(SIGINT);
        ASSERT_TRUE(processPending(sco.pid(), SIGINT));
        ASSERT_TRUE(processPending(sco.pid(), 62));
        ASSERT_TRUE(hold.resume());
        ASSERT_TRUE(waitUntil(
            [&] {
                hold.pass();
                return count(station.tree().mainLog(), "Stop module WeightDatabase") > 0;
            },
            60s))
            << station.tree().mainLog();
        hold.release();
        ASSERT_TRUE(waitUntil([&] { return count(sco.out(), "[RESTARTING]") > 0 || processState(sco.pid()) == 'Z'; },
                              60s))
            << sco.out();
        const bool restarted = count(sco.out(), "[RESTARTING]") > 0;
        ASSERT_FALSE(restarted) << sco.out();
        EXPECT_EQ(0, sco.waitExit()) << sco.out();
        expectInOrder(sco.out(), {"[START]\n", kRunning, "\n[DONE]\n"});
    }
}

// Holds one thread of the station by ptrace at a system call: the thread is
// run from call to call (each entry and each exit) until one is picked.
class HeldAtSystemCall
{
public:
    using Pick = std::function<bool(pid_t thread, const user_regs_struct& regs)>;

    explicit HeldAtSystemCall(pid_t thread) : m_thread(thread) {}
    ~HeldAtSystemCall() { release(); }

    // Stops the thread where it is.
    bool attach()
    {
        m_attached = ptrace(PTRACE_SEIZE, m_thread, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD)) == 0 &&
                     ptrace(PTRACE_INTERRUPT, m_thread, nullptr, nullptr) == 0;
        // Signals it stops for first go on to it.
        for (int stop = m_attached ? nextStop(10s) : -1; stop > 0 && stop != PTRACE_EVENT_STOP; stop = nextStop(10s))
        {
            ptrace(PTRACE_CONT, m_thread, nullptr, reinterpret_cast<void*>(static_cast<long>(stop)));
        }
        return m_held;
    }

    // Runs the thread on to the first call `at` picks and holds it there;
    // false when none comes in time. `picked` gets the registers there.
    bool until(const Pick& at, std::chrono::seconds timeout, user_regs_struct* picked = nullptr)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        long passOn = 0;
        while (m_held && ptrace(PTRACE_SYSCALL, m_thread, nullptr, reinterpret_cast<void*>(passOn)) == 0)
        {
            m_held = false;
            const int stop = nextStop(std::chrono::duration_cast<std::chrono::seconds>(deadline - std::chrono::steady_clock::now()));
            if (stop < 0)
            {
                return false;
            }
            m_held = true;
            passOn = stop == (SIGTRAP | 0x80) || stop == PTRACE_EVENT_STOP ? 0 : stop;
            user_regs_struct regs = {};
            if (stop == (SIGTRAP | 0x80) && ptrace(PTRACE_GETREGS, m_thread, nullptr, &regs) == 0 && at(m_thread, regs))
            {
                if (picked != nullptr)
                {
                    *picked = regs;
                }
                return true;
            }
        }
        return false;
    }

    // Lets the thread go on from where it is held.
    void release()
    {
        if (!m_held && m_attached && ptrace(PTRACE_INTERRUPT, m_thread, nullptr, nullptr) == 0)
        {
            while (nextStop(10s) > 0 && !m_held)
            {
            }
        }
        if (m_attached)
        {
            ptrace(PTRACE_DETACH, m_thread, nullptr, nullptr);
        }
        m_attached = false;
        m_held = false;
    }

private:
    // The next stop of the thread: PTRACE_EVENT_STOP, SIGTRAP | 0x80 at a
    // system call, or the signal it stops for; -1 when it ends or does not stop in time.
    int nextStop(std::chrono::seconds timeout)
    {
        // A short poll: a thread run from call to call stops thousands of times.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        int status = 0;
        pid_t waited = 0;
        while ((waited = waitpid(m_thread, &status, __WALL | WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        {
            std::this_thread::sleep_for(100us);
        }
        if (waited != m_thread || !WIFSTOPPED(status))
        {
            m_attached = false;
            return -1;
        }
        m_held = true;
        return status >> 16 == PTRACE_EVENT_STOP ? PTRACE_EVENT_STOP : WSTOPSIG(status);
    }

    pid_t m_thread;
    bool m_attached = false;
    bool m_held = false;
};

// The exit of a call that took a signal: rt_sigtimedwait returns its number
// (at every entry the result register holds -ENOSYS).
bool tookSignal(pid_t, const user_regs_struct& regs)
{
    return regs.orig_rax == SYS_rt_sigtimedwait && static_cast<long long>(regs.rax) > 0;
}

struct HeldCase
{
    int taken;         // held in the thread that took it
    int sent;          // sent while it is held
    bool restarts;     // a restart in normal mode, else the end with code 0
    const char* until; // the held thread goes on once this shows (on the console or in the log), or after a while
};

class MainSignalHeldAfterTaking : public ::testing::TestWithParam<HeldCase>
{
};

// A signal sent while another one is held in the thread that took it, before
// that thread acted on it, during the start-up: the pass's decision counts
// both, whenever the held thread goes on. A restart request and an interrupt
// end the station with code 0; 62 taken before 64 restarts once, in normal
// mode, and the second pass stops as the first.
TEST_P(MainSignalHeldAfterTaking, TheDecisionCountsBoth)
{
    const HeldCase& c = GetParam();
    InstallTree tree;
    // A long file keeps the start-up in the configuration for a second or more.
    std::string bulk = "[FLOW]\nMACHINE_TYPE=ZK\n[BULK]\n";
    for (int i = 0; i < 5000; ++i)
    {
        bulk += "KEY_" + std::to_string(i) + "=value\n";
    }
    tree.writeConfig("config.ini", bulk);
    tree.writeConfig("config_test.ini", "[FLOW]\nMACHINE_TYPE=QB\n");
    Controller sco(tree, {});
    pid_t thread = -1;
    // A sanitized start-up on a loaded machine takes a while to get there.
    ASSERT_TRUE(waitUntil([&] { return (thread = signalTakingThread(sco.pid())) > 0; }, 60s));
    HeldAtSystemCall hold(thread);
    ASSERT_TRUE(hold.attach());
    sco.signal(c.taken);
    user_regs_struct taken = {};
    ASSERT_TRUE(hold.until(tookSignal, 60s, &taken));
    ASSERT_EQ(static_cast<unsigned long long>(c.taken), taken.rax);
    sco.signal(c.sent);
    ASSERT_TRUE(sco.waitForOutput(kRunning)) << sco.out() << sco.err();
    waitUntil([&] { return count(sco.out(), c.until) > 0 || count(tree.mainLog(), c.until) > 0; }, 3s);
    hold.release();

    if (c.restarts)
    {
        ASSERT_TRUE(sco.waitForOutput(kRunning, 2)) << sco.out() << sco.err();
        sco.signal(SIGINT);
    }
    EXPECT_EQ(0, sco.waitExit()) << sco.out();
    const std::string out = sco.out();
    EXPECT_EQ(c.restarts ? 2u : 1u, count(out, "[START]")) << out;
    EXPECT_EQ(c.restarts ? 1u : 0u, count(out, "[RESTARTING]")) << out;
    const std::string log = tree.mainLog();
    EXPECT_EQ(c.restarts ? 2u : 1u, count(log, "Destruct all modules\n")) << log;
    if (c.restarts)
    {
        // config.ini's ZK again (QB, from config_test.ini, starts a Service).
        const std::string second = log.substr(log.find("Destruct all modules\n"));
        EXPECT_NE(std::string::npos, second.find("Start module WeightLogic\n"));
        EXPECT_EQ(std::string::npos, second.find("Start module Service\n"));
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, MainSignalHeldAfterTaking,
                         ::testing::Values(HeldCase{62, 64, true, "Stop module "},
                                           HeldCase{62, SIGINT, false, "Stop module "},
                                           HeldCase{SIGINT, 62, false, "\n[DONE]\n"}),
                         [](const ::testing::TestParamInfo<HeldCase>& info) {
                             return std::to_string(info.param.taken) + "_held_then_" + std::to_string(info.param.sent);
                         });

// The entry of a write to the console that begins with the text.
std::function<bool(pid_t, const user_regs_struct&)> writes(const std::string& text)
{
    return [text](pid_t thread, const user_regs_struct& regs) {
        if (regs.orig_rax != SYS_write || static_cast<long long>(regs.rax) != -ENOSYS || regs.rdi != 1 ||
            regs.rdx < text.size())
        {
            return false;
        }
        std::string written;
        for (unsigned long long at = regs.rsi; written.size() < text.size(); at += sizeof(long))
        {
            errno = 0;
            const long word = ptrace(PTRACE_PEEKDATA, thread, reinterpret_cast<void*>(at), nullptr);
            if (errno != 0)
            {
                return false;
            }
            written.append(reinterpret_cast<const char*>(&word), sizeof word);
        }
        return written.compare(0, text.size(), text) == 0;
    };
}

// A request for test mode taken while the pass prints "[RESTARTING]" (the
// main thread held there) is one for the next pass, not lost with the one
// that pass began on.
TEST(MainEndToEnd, ATestModeRequestWhileRestartingIsKept)
{
    InstallTree tree;
    tree.writeConfig("config.ini", "[FLOW]\nMACHINE_TYPE=ZK\n");
    tree.writeConfig("config_test.ini", "[FLOW]\nMACHINE_TYPE=QB\n");
    Controller sco(tree, {});
    ASSERT_TRUE(sco.waitForOutput(kRunning)) << sco.out() << sco.err();
    HeldAtSystemCall hold(sco.pid());
    ASSERT_TRUE(hold.attach());
    sco.signal(62);
    // Every call of the stop is a stop of the thread here: slow on a loaded machine.
    ASSERT_TRUE(hold.until(writes("[RESTARTING]"), 240s)) << sco.out();
    sco.signal(64);
    ASSERT_TRUE(sco.signalTaken(64));
    hold.release();

    // The next pass runs in test mode (QB, with a Service) and restarts on the
    // request at once, into test mode again.
    ASSERT_TRUE(sco.waitForOutput(kRunning, 3)) << sco.out() << sco.err();
    sco.signal(SIGINT);
    EXPECT_EQ(0, sco.waitExit());
    const std::string out = sco.out();
    EXPECT_EQ(3u, count(out, "[START]")) << out;
    EXPECT_EQ(2u, count(out, "[RESTARTING]")) << out;
    EXPECT_TRUE(waitForLog(tree, "Start module Service\n", 2)) << tree.mainLog();
}

} // namespace

namespace {

// A request for test mode taken after the pass read its configuration (the
// main thread held at the log-file manager's first console line) is one for
// the next pass: the application of this pass and its modules keep the mode
// of its configuration.
TEST(MainEndToEnd, ATestModeRequestDuringStartUpLeavesThePassInItsMode)
{
    InstallTree tree;
    // A long file keeps the start-up in the configuration for a second or more.
    std::string bulk = "[FLOW]\nMACHINE_TYPE=ZK\n[BULK]\n";
    for (int i = 0; i < 5000; ++i)
    {
        bulk += "KEY_" + std::to_string(i) + "=value\n";
    }
    tree.writeConfig("config.ini", bulk);
    tree.writeConfig("config_test.ini", "[FLOW]\nMACHINE_TYPE=ZK\n");
    Controller sco(tree, {});
    ASSERT_TRUE(sco.waitForOutput("[START]")) << sco.out() << sco.err();
    HeldAtSystemCall hold(sco.pid());
    ASSERT_TRUE(hold.attach());
    ASSERT_TRUE(hold.until(writes("Threaded logging is"), 240s)) << sco.out();
    ASSERT_EQ(0u, count(tree.mainLog(), "m_useTestDataBase=")) << tree.mainLog();
    sco.signal(64);
    ASSERT_TRUE(sco.signalTaken(64));
    hold.release();

    ASSERT_TRUE(sco.waitForOutput(kRunning, 2)) << sco.out() << sco.err();
    sco.signal(SIGINT);
    EXPECT_EQ(0, sco.waitExit());
    const std::string log = tree.mainLog();
    const auto second = log.find("Destruct all modules\n");
    ASSERT_NE(std::string::npos, second) << log;
    EXPECT_EQ(1u, count(log.substr(0, second), "m_useTestDataBase=0")) << log;
    EXPECT_EQ(0u, count(log.substr(0, second), "m_useTestDataBase=1")) << log;
    EXPECT_EQ(1u, count(log.substr(second), "m_useTestDataBase=1")) << log;
}

} // namespace
