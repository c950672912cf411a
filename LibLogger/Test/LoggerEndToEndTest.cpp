// Starts the logging test driver as its own process from a temp bin/ folder
// and reads the log files it left in ../log.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include "LibLogger/Test/ScopedLogDirectory.h"

namespace zarn {
namespace sco {
namespace {

namespace fs = boost::filesystem;
using test::ScopedLogDirectory;

const std::string kTimestamp = R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d{6})?)";
const std::string kMainLine = kTimestamp + " LibLogger (LogDriver|Logger) +\\d+ +(TRACE|DEBUG|INFO |WARN |ERROR|FATAL) .*";

class TempTree
{
public:
    TempTree() : m_root(fs::temp_directory_path() / fs::unique_path("sco-e2e-%%%%-%%%%-%%%%"))
    {
        // As in the install tree: the log folder is there before the program runs.
        fs::create_directories(m_root / "bin");
        fs::create_directories(m_root / "log");
        fs::create_directories(m_root / "elsewhere");
    }
    ~TempTree()
    {
        boost::system::error_code ec;
        fs::remove_all(m_root, ec);
    }
    const fs::path& root() const { return m_root; }

private:
    fs::path m_root;
};

// Runs the program with the working directory elsewhere, so that only its own
// path can lead it to ../log; returns the exit status (-1 on time-out).
int runProgram(const fs::path& program, const fs::path& workingDir, const fs::path& output)
{
    const pid_t pid = fork();
    if (pid == 0)
    {
        const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0 || chdir(workingDir.c_str()) != 0)
        {
            _exit(126);
        }
        char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
        execv(program.c_str(), argv);
        _exit(127);
    }
    if (pid < 0)
    {
        return -1;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0)
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(LoggerEndToEndTest, ProgramInBinFolderWritesItsLogsIntoTheLogFolderBesideIt)
{
#ifndef SCO_LOG_DRIVER
    GTEST_SKIP() << "the test driver was not built";
#else
    TempTree tree;
    const fs::path program = tree.root() / "bin" / "LogDriver";
    fs::copy_file(SCO_LOG_DRIVER, program);
    const fs::path output = tree.root() / "stdout.txt";

    ASSERT_EQ(0, runProgram(program, tree.root() / "elsewhere", output));
    EXPECT_NE(std::string::npos, ScopedLogDirectory::readFile(output).find("Threaded logging is: enabled\n"));

    const fs::path logDir = tree.root() / "log";
    const std::vector<std::string> lines =
        ScopedLogDirectory::splitLines(ScopedLogDirectory::readFile(logDir / "log.txt"));
    ASSERT_GT(lines.size(), 10u);
    EXPECT_EQ(std::string(60, '*') + " LOG_HEADER " + std::string(60, '*'), lines[0]);
    EXPECT_EQ("Product:\tLOMBRIX", lines[1]);
    EXPECT_EQ(std::string(132, '*'), lines[9]);
    const std::regex mainLine(kMainLine);
    for (size_t i = 10; i < lines.size(); ++i)
    {
        // The prefix is enough; long lines would only slow the regex down.
        ASSERT_TRUE(std::regex_match(lines[i].substr(0, 200), mainLine)) << "line " << i << ": " << lines[i];
    }
    EXPECT_NE(std::string::npos, lines[10].find("INFO  Driver started"));

    const int cut = ScopedLogDirectory::find(lines, "WARN  xxx");
    ASSERT_GE(cut, 0);
    ASSERT_GT(lines[cut].size(), 2000u);
    const size_t prefix = lines[cut].find('x');
    EXPECT_EQ(std::string(2000 - prefix, 'x'), lines[cut].substr(prefix, 2000 - prefix));
    EXPECT_EQ("... (OMITTING " + std::to_string(prefix + 3000 - 2000) +
                  " CHARACTERS THAT ARE ABOVE MAX CHARACTER LIMIT: 2000)",
              lines[cut].substr(2000));

    // Every queued line was written before the process ended, in order.
    int at = 0;
    for (int i = 0; i < 300; ++i)
    {
        at = ScopedLogDirectory::find(lines, "DEBUG Queued line " + std::to_string(i) + ".", at);
        ASSERT_GT(at, 0) << "Queued line " << i;
    }
    EXPECT_GT(ScopedLogDirectory::find(lines, "INFO  Driver stopped", at), at);

    const std::vector<std::string> comm =
        ScopedLogDirectory::splitLines(ScopedLogDirectory::readFile(logDir / "log-comm.txt"));
    ASSERT_EQ(1u, comm.size());
    EXPECT_TRUE(std::regex_match(comm[0], std::regex(kTimestamp + " : \\[MSG\\] \\[POS -> SCO\\]: hello"))) << comm[0];

    // A second run appends, its first line again preceded by the header.
    ASSERT_EQ(0, runProgram(program, tree.root() / "elsewhere", output));
    const std::vector<std::string> again =
        ScopedLogDirectory::splitLines(ScopedLogDirectory::readFile(logDir / "log.txt"));
    ASSERT_GT(again.size(), lines.size() + 10);
    EXPECT_EQ(lines[0], again[lines.size()]);
    EXPECT_NE(std::string::npos, again[lines.size() + 10].find("INFO  Driver started"));
#endif
}

} // namespace
} // namespace sco
} // namespace zarn
