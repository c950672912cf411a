#pragma once

// Test helper: the far end of a serial line, the master side of a
// pseudo-terminal whose slave path a serial port opens. Closing the master
// unplugs the device. A write waits while the line is full, until release():
// a fake's thread then ends whether or not anybody reads the line.

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace zarn {
namespace sco {
namespace test {

class PseudoTerminal
{
public:
    // holdRawSlave: the slave is opened here, made raw before the first byte
    // (protocol bytes such as 0x03 are control characters to a terminal) and
    // kept open, so a port that closes and reopens it finds no hang-up.
    explicit PseudoTerminal(bool holdRawSlave = false)
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
        {
            throw std::runtime_error("cannot create a pseudo-terminal");
        }
        // Writes never block: a full line is waited for in slices.
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
        char name[128] = {0};
        if (::ptsname_r(m_master, name, sizeof(name)) != 0)
        {
            throw std::runtime_error("cannot name the pseudo-terminal");
        }
        m_path = name;
        if (holdRawSlave)
        {
            m_slave = ::open(m_path.c_str(), O_RDWR | O_NOCTTY);
            termios settings{};
            if (m_slave < 0 || ::tcgetattr(m_slave, &settings) != 0)
            {
                throw std::runtime_error("cannot open the pseudo-terminal's slave");
            }
            ::cfmakeraw(&settings);
            ::tcsetattr(m_slave, TCSANOW, &settings);
        }
    }
    ~PseudoTerminal()
    {
        closeMaster();
        if (m_slave >= 0)
        {
            ::close(m_slave);
        }
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    const std::string& path() const { return m_path; }

    // Writes all bytes, waiting while the line is full; false when released
    // first or when the line fails (a test failure unless `quiet`).
    bool write(const std::string& bytes, bool quiet = false)
    {
        std::size_t done = 0;
        while (done < bytes.size())
        {
            const ssize_t n = ::write(m_master, bytes.data() + done, bytes.size() - done);
            if (n > 0)
            {
                done += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
            {
                if (m_released)
                {
                    return false;
                }
                pollfd pfd{m_master, POLLOUT, 0};
                ::poll(&pfd, 1, 20);
                continue;
            }
            if (!quiet)
            {
                ADD_FAILURE() << "write to the pseudo-terminal failed: " << (n < 0 ? errno : 0);
            }
            return false;
        }
        return true;
    }

    // Writes waiting for room give up, now and from now on.
    void release() { m_released = true; }

    // Reads until count bytes arrived or the time is up.
    std::string read(std::size_t count, std::chrono::milliseconds timeout)
    {
        std::string bytes;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (bytes.size() < count && std::chrono::steady_clock::now() < deadline)
        {
            pollfd pfd{m_master, POLLIN, 0};
            if (::poll(&pfd, 1, 20) > 0 && (pfd.revents & POLLIN))
            {
                char buffer[4096];
                const ssize_t n = ::read(m_master, buffer, std::min(sizeof(buffer), count - bytes.size()));
                if (n > 0)
                {
                    bytes.append(buffer, static_cast<std::size_t>(n));
                }
            }
        }
        return bytes;
    }

    void closeMaster()
    {
        if (m_master >= 0)
        {
            ::close(m_master);
            m_master = -1;
        }
    }

    int master() const { return m_master; }

private:
    int m_master = -1;
    int m_slave = -1;
    std::atomic<bool> m_released{false};
    std::string m_path;
};

} // namespace test
} // namespace sco
} // namespace zarn
