// Runs the controller from a tree laid out as scripts/run.sh lays it out (the
// same scripts/layout.sh) on the shipped configuration, started as run.sh
// starts it: from bin/. Only the ports it listens on are free ones, so that
// parallel runs do not meet.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "LibMessageServer/Test/NetworkMessageServerSupport.h"
#include "LibUtilities/Test/NetworkTestSupport.h"
#include "main/Test/EndToEndSupport.h"

namespace {

namespace fs = boost::filesystem;
using namespace zarn::sco;
using namespace zarn::sco::e2e;

// scripts/layout.sh run on the station's tree.
bool layOut(const fs::path& root)
{
    const std::string script = std::string(SCO_SOURCE_DIR) + "/scripts/layout.sh";
    const pid_t pid = fork();
    if (pid == 0)
    {
        endWithTheTestProcess();
        const char* const argv[] = {"bash", script.c_str(), SCO_EXECUTABLE, root.c_str(), nullptr};
        execvp("bash", const_cast<char* const*>(argv));
        _exit(127);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void useFreePorts(const fs::path& file)
{
    std::string text = readFile(file);
    for (const Setting& setting :
         {Setting{"POS_INTERFACE", "POS_PORT", std::to_string(nettest::freePort())},
          Setting{"TEST_INTERFACE", "SOCKET_PORT", std::to_string(nettest::freePort())},
          Setting{"STORAGE", "DATABASE_PORT", std::to_string(nettest::freePort())}})
    {
        setIniValue(text, setting);
    }
    std::ofstream(file.string(), std::ios::binary) << text;
}

class ShippedTree : public StationProcess
{
public:
    ShippedTree() : StationProcess("sco-shipped-%%%%-%%%%-%%%%")
    {
        m_laidOut = layOut(root());
        for (const char* file : {"config.ini", "config_test.ini"})
        {
            if (fs::exists(cfg(file)))
            {
                useFreePorts(cfg(file));
            }
        }
    }
    bool laidOut() const { return m_laidOut; }
    fs::path cfg(const std::string& name) const { return root() / "cfg" / name; }
    void start(const char* machineType = nullptr) { StationProcess::start(machineType, root() / "bin"); }
    void set(const Setting& setting)
    {
        std::string text = readFile(cfg("config.ini"));
        setIniValue(text, setting);
        std::ofstream(cfg("config.ini").string(), std::ios::binary) << text;
    }

    // The lines of the main log at ERROR.
    std::vector<std::string> errors() const
    {
        std::vector<std::string> lines;
        std::istringstream log(mainLog());
        for (std::string line; std::getline(log, line);)
        {
            if (line.find(" ERROR ") != std::string::npos)
            {
                lines.push_back(line);
            }
        }
        return lines;
    }
    std::string join(const std::vector<std::string>& lines) const
    {
        std::string text;
        for (const std::string& line : lines)
        {
            text += line + "\n";
        }
        return text;
    }

private:
    bool m_laidOut = false;
};

const std::string kOpen = "Open configuration file ";

// The attendant or the payment server: takes the link's connections one after
// the other and acks every document of the station, on a thread of its own.
class AckingServer
{
public:
    AckingServer() : m_thread([this] { run(); }) {}
    ~AckingServer()
    {
        m_stop = true;
        m_thread.join();
    }
    AckingServer(const AckingServer&) = delete;
    AckingServer& operator=(const AckingServer&) = delete;

    uint16_t port() const { return m_listener.port(); }
    // Connections on which the station's first document was acked.
    int answered() const { return m_answered; }

private:
    void run()
    {
        while (!m_stop)
        {
            const int fd = m_listener.accept(100);
            if (fd < 0)
            {
                continue;
            }
            nettest::TestPeer peer(fd);
            bool first = true;
            while (!m_stop && !peer.waitClosed(0))
            {
                std::unique_ptr<pos::XmlMessage> message = nettest::readMessage(peer, 100);
                if (message && peer.send(nettest::replyFrame(true, message->getId())) && first)
                {
                    first = false;
                    ++m_answered;
                }
            }
        }
    }

    nettest::TestListener m_listener;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_answered{0};
    std::thread m_thread;
};

TEST(ShippedTreeEndToEnd, Signal64RunsTheTestConfigurationAndSignal62ComesBack)
{
    ShippedTree station;
    ASSERT_TRUE(station.laidOut());
    ASSERT_TRUE(fs::exists(station.cfg("config_test.ini")));
    const std::string testConfig = readFile(station.cfg("config_test.ini"));
    station.start();
    ASSERT_TRUE(station.running(1)) << station.out();

    kill(station.pid(), 64);
    ASSERT_TRUE(station.running(2)) << station.out();
    kill(station.pid(), 62);
    ASSERT_TRUE(station.running(3)) << station.out();
    EXPECT_EQ(0, station.stop());

    const std::string log = station.mainLog();
    const auto test = log.find(kOpen + (station.root() / "bin" / ".." / "cfg" / "config_test.ini").string());
    ASSERT_NE(std::string::npos, test) << log;
    EXPECT_NE(std::string::npos, log.find(kOpen + (station.root() / "bin" / ".." / "cfg" / "config.ini").string(), test));
    EXPECT_EQ(std::string::npos, station.out().find("Type other than QB or ZK"));
    EXPECT_EQ(testConfig, readFile(station.cfg("config_test.ini")));
}

// A test configuration that is missing or names no machine type: one ERROR
// naming it, and the station goes on on config.ini; a missing file stays
// missing.
class ShippedTreeWithoutTestType : public ::testing::TestWithParam<bool>
{
};

TEST_P(ShippedTreeWithoutTestType, Signal64LogsOneErrorAndRestartsInNormalMode)
{
    const bool removed = GetParam();
    ShippedTree station;
    ASSERT_TRUE(station.laidOut());
    if (removed)
    {
        fs::remove(station.cfg("config_test.ini"));
    }
    else
    {
        std::ofstream(station.cfg("config_test.ini").string(), std::ios::binary) << "[LOG]\nLOG_LEVEL=INFO\n";
    }
    station.start();
    ASSERT_TRUE(station.running(1)) << station.out();
    const std::size_t before = station.errors().size();

    kill(station.pid(), 64);
    ASSERT_TRUE(station.running(2)) << station.out();
    const std::vector<std::string> errors = station.errors();
    ASSERT_EQ(before + 1, errors.size()) << station.join(errors);
    EXPECT_NE(std::string::npos, errors.back().find("config_test.ini")) << errors.back();
    EXPECT_EQ(removed, !fs::exists(station.cfg("config_test.ini")));

    // Still a working station: a restart comes up again.
    kill(station.pid(), 62);
    ASSERT_TRUE(station.running(3)) << station.out();
    EXPECT_EQ(0, station.stop());
}

INSTANTIATE_TEST_SUITE_P(MissingOrEmpty, ShippedTreeWithoutTestType, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Missing" : "NoType"; });

// The shipped configuration is a working one: neither model logs an error on
// its first pass nor on a second one, nor at the stop, also with the attendant
// and payment links on and connected.
class ShippedTreeModels : public ::testing::TestWithParam<const char*>
{
};

TEST_P(ShippedTreeModels, StartsAndRestartsWithoutAnError)
{
    ShippedTree station;
    ASSERT_TRUE(station.laidOut());
    AckingServer attendant;
    AckingServer payment;
    std::string config = readFile(station.cfg("config.ini"));
    for (const Setting& setting : {Setting{"EXTENDED_FUNCTION", "HALVEK", "1"},
                                   Setting{"EXTENDED_FUNCTION", "TORMEL", "1"},
                                   Setting{"ATTEND_INTERFACE", "ATTEND_START_PORT", std::to_string(attendant.port())},
                                   Setting{"ATTEND_INTERFACE", "ATTEND_NBR_OF_PORTS", "0"},
                                   Setting{"ATTEND_INTERFACE", "ATTEND_SERVER_IP", "127.0.0.1"},
                                   Setting{"PAY_INTERFACE", "PAY_PORT", std::to_string(payment.port())},
                                   Setting{"PAY_INTERFACE", "PAY_SERVER_IP", "127.0.0.1"}})
    {
        setIniValue(config, setting);
    }
    std::ofstream(station.cfg("config.ini").string(), std::ios::binary) << config;
    station.start(GetParam());
    ASSERT_TRUE(station.running(1)) << station.out();
    ASSERT_TRUE(
        waitUntil([&] { return attendant.answered() >= 1 && payment.answered() >= 1; }, std::chrono::seconds(30)));
    kill(station.pid(), 62);
    ASSERT_TRUE(station.running(2)) << station.out();
    ASSERT_TRUE(
        waitUntil([&] { return attendant.answered() >= 2 && payment.answered() >= 2; }, std::chrono::seconds(30)));
    EXPECT_EQ(0, station.stop());
    EXPECT_EQ("", station.join(station.errors()));
}

INSTANTIATE_TEST_SUITE_P(Models, ShippedTreeModels, ::testing::Values("ZK", "QB"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// The usual stop time, with the rest of a start the interrupt may find under
// way, on a loaded machine (a lost interrupt runs on for good, a held port
// for most of a minute).
const std::chrono::milliseconds kStopTime(10000);

// Interrupts the station and expects its end with code 0, its last pass done
// within the usual stop time, after at most `passes` passes.
void interruptAndExpectTheEnd(ShippedTree& station, std::size_t passes)
{
    const auto interrupted = std::chrono::steady_clock::now();
    std::future<int> code = std::async(std::launch::async, [&] { return station.stop(); });
    // Its modules are stopped when it says it is done; the exit, with the
    // sanitizers' checks, follows.
    EXPECT_TRUE(waitUntil(
        [&] {
            const std::string out = station.out();
            return count(out, "[DONE]") == count(out, "[START]");
        },
        std::chrono::seconds(60)));
    EXPECT_LT(std::chrono::steady_clock::now() - interrupted, kStopTime) << "the end is held";
    EXPECT_EQ(0, code.get()) << station.out();
    EXPECT_GE(passes, count(station.out(), "[START]")) << station.out();
}

// An interrupt given while a restart is pending ends the station instead of
// being lost in the next pass.
struct PendingRestart
{
    const char* model;
    int signal;
    int delayMs;
};

class ShippedTreeInterruptAfterRestart : public ::testing::TestWithParam<PendingRestart>
{
};

TEST_P(ShippedTreeInterruptAfterRestart, EndsTheStation)
{
    const PendingRestart& c = GetParam();
    ShippedTree station;
    ASSERT_TRUE(station.laidOut());
    station.start(c.model);
    ASSERT_TRUE(station.running(1)) << station.out();
    kill(station.pid(), c.signal);
    std::this_thread::sleep_for(std::chrono::milliseconds(c.delayMs));
    // The restart may have begun: its pass ends on the interrupt.
    interruptAndExpectTheEnd(station, 2);
}

INSTANTIATE_TEST_SUITE_P(Models, ShippedTreeInterruptAfterRestart,
                         ::testing::Values(PendingRestart{"ZK", 62, 100}, PendingRestart{"QB", 62, 500},
                                           PendingRestart{"ZK", 64, 300}, PendingRestart{"QB", 64, 100}),
                         [](const ::testing::TestParamInfo<PendingRestart>& info) {
                             return std::string(info.param.model) + "_" + std::to_string(info.param.signal) + "_" +
                                    std::to_string(info.param.delayMs) + "ms";
                         });

// A start that waits for the POS link's port, held by another listener (its
// bind retries): an interrupt ends the wait and the station, also with a
// restart pending (signal 0: none).
class ShippedTreeHeldPort : public ::testing::TestWithParam<PendingRestart>
{
};

TEST_P(ShippedTreeHeldPort, AnInterruptEndsTheWaitingStart)
{
    const PendingRestart& c = GetParam();
    nettest::TestListener holder;
    ShippedTree station;
    ASSERT_TRUE(station.laidOut());
    station.set({"POS_INTERFACE", "POS_PORT", std::to_string(holder.port())});
    station.start(c.model);
    ASSERT_TRUE(waitUntil([&] { return station.mainLog().find("Retrying in ") != std::string::npos; },
                          std::chrono::seconds(60)))
        << station.out();
    if (c.signal != 0)
    {
        kill(station.pid(), c.signal);
        std::this_thread::sleep_for(std::chrono::milliseconds(c.delayMs));
    }
    // The restart is asked for before the pass has started: no second pass.
    interruptAndExpectTheEnd(station, 1);
}

INSTANTIATE_TEST_SUITE_P(Models, ShippedTreeHeldPort,
                         ::testing::Values(PendingRestart{"ZK", 0, 0}, PendingRestart{"QB", 62, 200},
                                           PendingRestart{"ZK", 64, 400}),
                         [](const ::testing::TestParamInfo<PendingRestart>& info) {
                             return std::string(info.param.model) + "_" + std::to_string(info.param.signal);
                         });

} // namespace
