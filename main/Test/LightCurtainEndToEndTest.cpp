// Runs the controller as the Quobel model on the shipped configuration, whose
// simulated light curtain must be configured and answer its pings, before and
// after a restart by signal.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

namespace {

namespace fs = boost::filesystem;
using namespace std::chrono_literals;

std::string readFile(const fs::path& path)
{
    std::ifstream in(path.string(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::size_t count(const std::string& text, const std::string& token)
{
    std::size_t n = 0;
    for (auto at = text.find(token); at != std::string::npos; at = text.find(token, at + 1))
    {
        ++n;
    }
    return n;
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::seconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

TEST(LightCurtainEndToEnd, ShippedConfigurationRunsTheSimulatedCurtainAcrossARestart)
{
    const fs::path root = fs::temp_directory_path() / fs::unique_path("sco-lc-%%%%-%%%%-%%%%");
    for (const char* dir : {"bin", "cfg", "log", "dat"})
    {
        fs::create_directories(root / dir);
    }
    fs::copy_file(SCO_EXECUTABLE, root / "bin" / "sco");
    fs::permissions(root / "bin" / "sco", fs::owner_all);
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
    // The test link listens on a port of the system's choice: parallel runs do not meet.
    config += "\n[TEST_INTERFACE]\nSOCKET_PORT=0\n";
    std::ofstream((root / "cfg" / "config.ini").string(), std::ios::binary) << config;

    const fs::path out = root / "stdout.txt";
    const pid_t pid = fork();
    if (pid == 0)
    {
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || dup2(fd, 1) < 0 || chdir(root.c_str()) != 0)
        {
            _exit(126);
        }
        const std::string program = (root / "bin" / "sco").string();
        execl(program.c_str(), program.c_str(), "QB", static_cast<char*>(nullptr));
        _exit(127);
    }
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

    kill(pid, SIGINT);
    int status = 0;
    bool exited = waitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 60s);
    if (!exited)
    {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    EXPECT_TRUE(exited);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readFile(out);
    EXPECT_EQ(2u, count(readFile(out), "[START]"));
    boost::system::error_code ignored;
    fs::remove_all(root, ignored);
}

} // namespace
