#pragma once

// Test helper: an MKII board on the master side of a pseudo-terminal. It reads
// the driver's commands (each a byte and its complement), records them with
// their arrival time and, when told to, answers each with an ACK.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LibUtilities/Test/PseudoTerminal.h"

namespace zarn {
namespace sco {
namespace test {

class MK2FakeBoard
{
public:
    struct Command
    {
        unsigned char byte;
        bool complementOk;
        std::chrono::steady_clock::time_point at;
    };

    explicit MK2FakeBoard(bool acknowledge) : m_acknowledge(acknowledge), m_pty(true)
    {
        m_thread = std::thread([this] { run(); });
    }
    ~MK2FakeBoard()
    {
        m_stop = true;
        m_pty.release();
        m_thread.join();
    }
    MK2FakeBoard(const MK2FakeBoard&) = delete;
    MK2FakeBoard& operator=(const MK2FakeBoard&) = delete;

    const std::string& path() const { return m_pty.path(); }

    void send(const std::string& bytes)
    {
        std::lock_guard<std::mutex> lock(m_writeMutex);
        m_pty.write(bytes);
    }

    std::vector<Command> commands()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_commands;
    }
    // The command bytes only, as text.
    std::string bytes()
    {
        std::string text;
        for (const Command& command : commands())
        {
            text.push_back(static_cast<char>(command.byte));
        }
        return text;
    }
    // Everything read, byte for byte.
    std::string raw()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_raw;
    }
    bool waitForCommands(std::size_t count, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000))
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_condition.wait_for(lock, timeout, [&] { return m_commands.size() >= count; });
    }
    // Waits until the byte was received `count` times.
    bool waitForByte(unsigned char byte, std::size_t count = 1,
                     std::chrono::milliseconds timeout = std::chrono::milliseconds(5000))
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_condition.wait_for(lock, timeout, [&] {
            std::size_t found = 0;
            for (const Command& command : m_commands)
            {
                found += command.byte == byte ? 1 : 0;
            }
            return found >= count;
        });
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_commands.clear();
        m_raw.clear();
    }

    std::atomic<bool> m_acknowledge;
    std::atomic<int> m_ackDelayMs{0}; // a board that takes its time to answer each command
    // A board that answers each command only at its first resend: of a run of
    // frames of one command it answers the second alone. Judged by the frames
    // themselves, so an answer that is late on a busy machine, and the further
    // resend it causes, shift nothing after.
    std::atomic<bool> m_answersFirstResendOnly{false};

private:
    void run()
    {
        std::string pending;
        while (!m_stop)
        {
            pending += m_pty.read(1, std::chrono::milliseconds(20));
            while (pending.size() >= 2)
            {
                const unsigned char byte = static_cast<unsigned char>(pending[0]);
                const unsigned char complement = static_cast<unsigned char>(pending[1]);
                pending.erase(0, 2);
                m_run = m_run > 0 && byte == m_lastByte ? m_run + 1 : 1;
                m_lastByte = byte;
                bool answer = false;
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_raw.push_back(static_cast<char>(byte));
                    m_raw.push_back(static_cast<char>(complement));
                    m_commands.push_back({byte, (byte ^ 0xFF) == complement, std::chrono::steady_clock::now()});
                    // Decided as the command is read: a test that saw it and
                    // then lets the board answer sends the only answer to it.
                    answer = m_acknowledge && (!m_answersFirstResendOnly || m_run == 2);
                    m_condition.notify_all();
                }
                if (answer)
                {
                    const int delay = m_ackDelayMs;
                    if (delay > 0)
                    {
                        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
                    }
                    send(std::string("\x06\xF9", 2));
                }
            }
        }
    }

    PseudoTerminal m_pty;
    std::atomic<bool> m_stop{false};
    // Reader thread only: the last command and how many frames in a row had it.
    unsigned char m_lastByte = 0;
    int m_run = 0;
    std::mutex m_mutex;
    std::mutex m_writeMutex;
    std::condition_variable m_condition;
    std::vector<Command> m_commands;
    std::string m_raw;
    std::thread m_thread;
};

} // namespace test
} // namespace sco
} // namespace zarn
