#pragma once
// Test helper: this test program started again as a child that runs one
// (disabled) test and reports its progress as lines on descriptor 100, so
// that the parent can kill it with SIGKILL at a chosen point.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <boost/filesystem/operations.hpp>

extern char** environ;

namespace zarn {
namespace sco {
namespace test {

class KillableChild
{
public:
    static const int kReportFd = 100;

    // The child's side: one progress line to the parent; ends the child when
    // the parent has gone.
    static void report(const std::string& line)
    {
        const std::string text = line + "\n";
        if (::write(kReportFd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        {
            ::_exit(3);
        }
    }

    // Runs the named test of this program in a child with the extra
    // environment entries ("NAME=value").
    KillableChild(const std::string& test, const std::vector<std::string>& environment)
    {
        char self[4096] = {};
        if (::readlink("/proc/self/exe", self, sizeof(self) - 1) <= 0)
        {
            return;
        }
        // The child is killed before its fixtures clean up: its temp folders
        // go into one of this object's, removed after the kill.
        const char* parentTemp = std::getenv("TMPDIR");
        std::string pattern = std::string(parentTemp != nullptr && *parentTemp != '\0' ? parentTemp : "/tmp") +
                              "/sco-child-XXXXXX";
        if (::mkdtemp(&pattern[0]) != nullptr)
        {
            m_tempFolder = pattern;
        }
        std::vector<std::string> entries;
        for (char** entry = environ; *entry != nullptr; ++entry)
        {
            if (m_tempFolder.empty() || std::strncmp(*entry, "TMPDIR=", 7) != 0)
            {
                entries.push_back(*entry);
            }
        }
        if (!m_tempFolder.empty())
        {
            entries.push_back("TMPDIR=" + m_tempFolder);
        }
        entries.insert(entries.end(), environment.begin(), environment.end());
        std::vector<char*> envp;
        for (std::string& entry : entries)
        {
            envp.push_back(&entry[0]);
        }
        envp.push_back(nullptr);
        std::string filter = "--gtest_filter=" + test;
        std::string disabled = "--gtest_also_run_disabled_tests";
        char* argv[] = {self, &filter[0], &disabled[0], nullptr};
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
        {
            return;
        }
        const pid_t parent = ::getpid();
        m_pid = ::fork();
        if (m_pid == 0)
        {
            // Never outlive the test, whatever happens to it.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent)
            {
                ::_exit(1);
            }
            const int quiet = ::open("/dev/null", O_WRONLY);
            ::dup2(quiet, STDOUT_FILENO);
            ::dup2(fds[1], kReportFd);
            ::execve(self, argv, envp.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        m_fd = fds[0];
    }

    ~KillableChild()
    {
        kill();
        if (m_fd >= 0)
        {
            ::close(m_fd);
        }
        if (!m_tempFolder.empty())
        {
            boost::system::error_code ignored;
            boost::filesystem::remove_all(m_tempFolder, ignored);
        }
    }
    KillableChild(const KillableChild&) = delete;
    KillableChild& operator=(const KillableChild&) = delete;

    bool started() const { return m_pid > 0 && m_fd >= 0; }

    // The next report line; false when none came within the time or the child ended.
    bool nextLine(std::string& line, int timeoutMs = 60000)
    {
        for (;;)
        {
            const std::size_t end = m_buffer.find('\n');
            if (end != std::string::npos)
            {
                line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                return true;
            }
            if (m_fd < 0)
            {
                return false;
            }
            pollfd wait{m_fd, POLLIN, 0};
            if (::poll(&wait, 1, timeoutMs) <= 0)
            {
                return false;
            }
            char chunk[256];
            const ssize_t got = ::read(m_fd, chunk, sizeof(chunk));
            if (got <= 0)
            {
                ::close(m_fd);
                m_fd = -1;
                continue;
            }
            m_buffer.append(chunk, static_cast<std::size_t>(got));
        }
    }

    // SIGKILL and wait; the lines reported until then can still be read.
    void kill()
    {
        if (m_pid <= 0)
        {
            return;
        }
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
    }

    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    int m_fd = -1;
    std::string m_buffer;
    std::string m_tempFolder;
};

} // namespace test
} // namespace sco
} // namespace zarn
