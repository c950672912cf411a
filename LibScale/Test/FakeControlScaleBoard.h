/*
 * A fake scale board runs its own thread on the master side of a pseudo-terminal. That thread
 * polls the master in short reads and appends each block to the byte log. It also cuts out
 * complete commands, which go to the command list and to an optional EventRecorder. From the
 * commands it sets the streaming flag or collects answers, then writes weight lines at the set
 * period while streaming. The test thread steers it through the atomic fields and reads back
 * through the locked accessors. EventRecorder is shared with the test's driver callbacks, so the
 * board's commands and the driver's reports fall into one ordered list.
 */
#pragma once

// The far end of a control-scale line for tests: a scale board on the master
// side of a pseudo-terminal. It answers the configuration items and "lwt;",
// streams weight lines after "msv?0;" until "stp;", and keeps every byte and
// command it got.

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LibUtilities/Test/PseudoTerminal.h"

namespace zarn {
namespace sco {
namespace test {

// Reports and commands in the order they happened, from any thread.
class EventRecorder
{
public:
    // Wakes every waiter so each waitFor scans the list again.
    void add(const std::string& event)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(event);
        m_condition.notify_all();
    }
    std::vector<std::string> events()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.clear();
    }
    // Returns the first match at or after from, or -1 when there is none; a from past the end also
    // gives -1.
    int index(const std::string& event, int from = 0)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (int i = from; i < static_cast<int>(m_events.size()); ++i)
        {
            if (m_events[i] == event)
            {
                return i;
            }
        }
        return -1;
    }
    int count(const std::string& event)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        int n = 0;
        for (const std::string& e : m_events)
        {
            n += e == event ? 1 : 0;
        }
        return n;
    }
    // Scans the whole list, so an event recorded before the call satisfies it at once; call
    // clear() first to wait for a new occurrence. Returns false only when the timeout passes
    // without a match.
    bool waitFor(const std::string& event, std::chrono::milliseconds timeout = std::chrono::seconds(5))
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_condition.wait_for(lock, timeout, [&] {
            for (const std::string& e : m_events)
            {
                if (e == event)
                {
                    return true;
                }
            }
            return false;
        });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_condition;
    std::vector<std::string> m_events;
};

class FakeControlScaleBoard
{
public:
    // events may be null; the board then records commands only in its own list.
    explicit FakeControlScaleBoard(EventRecorder* events = nullptr) : m_events(events)
    {
        // A slave descriptor of our own, raw: the driver's close and reopen
        // then never leave the master without a slave.
        m_slave = ::open(m_pty.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        // If the open fails, m_slave stays negative: slave() returns it as it is and the
        // destructor skips the close.
        if (m_slave >= 0)
        {
            termios settings{};
            ::tcgetattr(m_slave, &settings);
            ::cfmakeraw(&settings);
            ::tcsetattr(m_slave, TCSANOW, &settings);
        }
        // Started last in the body, so run() finds the pty, the slave and every field already set
        // up.
        m_thread = std::thread([this] { run(); });
    }
    // m_stop must be set before the join or run() never leaves its loop; the slave is closed only
    // after the thread has ended.
    ~FakeControlScaleBoard()
    {
        m_stop = true;
        // Its weight lines may have filled a line nobody reads.
        m_pty.release();
        m_thread.join();
        if (m_slave >= 0)
        {
            ::close(m_slave);
        }
    }
    FakeControlScaleBoard(const FakeControlScaleBoard&) = delete;
    FakeControlScaleBoard& operator=(const FakeControlScaleBoard&) = delete;

    const std::string& path() const { return m_pty.path(); }
    int slave() const { return m_slave; }

    // Answers nothing and streams nothing.
    std::atomic<bool> m_silent{false};
    // Streams nothing but still answers commands.
    std::atomic<bool> m_mute{false};
    // The 250 that the tests wait for as the first weight comes from here.
    std::atomic<int> m_weight{250};
    // Appended as ",nnn" to weight lines when 0 or more.
    std::atomic<int> m_status{-1};
    std::atomic<bool> m_overload{false};
    // Read each time a line is written, so a change takes effect after the next line.
    std::atomic<int> m_periodMs{20};

    void setMaxWeightReply(const std::string& reply)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_maxWeightReply = reply;
    }
    // Every byte the driver wrote.
    std::string received()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_received;
    }
    std::vector<std::string> commands()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_commands;
    }
    // Counts over one locked copy of the command list.
    int count(const std::string& command)
    {
        int n = 0;
        for (const std::string& c : commands())
        {
            n += c == command ? 1 : 0;
        }
        return n;
    }
    bool streaming() const { return m_streaming; }
    // Serialises writes from the board thread and the test thread, so a weight line and an answer
    // never interleave.
    void write(const std::string& bytes)
    {
        std::lock_guard<std::mutex> lock(m_writeMutex);
        m_pty.write(bytes);
    }
    // Leaves the streaming state and any half-received command in run() as they are.
    void clearReceived()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_received.clear();
        m_commands.clear();
    }

    // Pads to seven digits behind a sign character: weightLine(-120) gives "-0000120\r\n" and
    // weightLine(250, 8) gives " 0000250,008\r\n".
    static std::string weightLine(int weight, int status = -1)
    {
        char text[32];
        std::snprintf(text, sizeof(text), "%c%07d", weight < 0 ? '-' : ' ', weight < 0 ? -weight : weight);
        std::string line(text);
        if (status >= 0)
        {
            std::snprintf(text, sizeof(text), ",%03d", status);
            line += text;
        }
        return line + "\r\n";
    }

private:
    // The 2 ms read timeout bounds how long m_stop and the streaming clock go unchecked. pending
    // lives across reads, so a command split over two reads is joined.
    void run()
    {
        std::string pending;
        // Starting at now lets the first line go out as soon as streaming turns on.
        auto next = std::chrono::steady_clock::now();
        while (!m_stop)
        {
            const std::string bytes = m_pty.read(256, std::chrono::milliseconds(2));
            if (!bytes.empty())
            {
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_received += bytes;
                }
                pending += bytes;
                handle(pending);
            }
            // The streaming flag still follows commands under m_silent or m_mute; only the lines
            // are held back.
            if (m_streaming && !m_silent && !m_mute && std::chrono::steady_clock::now() >= next)
            {
                // The next time is measured from this write, not on a fixed grid, so a slow loop
                // shifts all later lines.
                next = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_periodMs);
                write(m_overload ? std::string("OOOOOOOO\r\n") : weightLine(m_weight, m_status));
            }
        }
    }

    // Consumes complete commands from the front of pending and leaves any incomplete tail for the
    // next read. For example, "stp;cof3;fm" yields "stp;" and "cof3;" and keeps "fm".
    void handle(std::string& pending)
    {
        std::string answer;
        while (!pending.empty())
        {
            std::string command;
            const char first = pending[0];
            // These single bytes carry no ';' and are taken one at a time.
            if (first == '[' || first == ']' || first == '(' || first == ')')
            {
                command = std::string(1, first);
            }
            else
            {
                const std::size_t end = pending.find(';');
                if (end == std::string::npos)
                {
                    break;
                }
                // The command keeps its ';', so comparisons use the full text such as "stp;".
                command = pending.substr(0, end + 1);
            }
            pending.erase(0, command.size());
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_commands.push_back(command);
            }
            if (m_events)
            {
                m_events->add("board " + command);
            }
            // A silent board still logs the command but neither changes state nor answers.
            if (m_silent)
            {
                continue;
            }
            if (command == "stp;")
            {
                m_streaming = false;
            }
            else if (command == "msv?0;")
            {
                m_streaming = true;
            }
            else if (command == "lwt;")
            {
                // With an empty reply the board writes nothing for "lwt;".
                std::lock_guard<std::mutex> lock(m_mutex);
                answer += m_maxWeightReply;
            }
            else if (command.size() > 1)
            {
                // Configuration items and tare are acknowledged.
                answer += "0\r\n";
            }
        }
        // All answers to one block of commands go out in one write.
        if (!answer.empty())
        {
            write(answer);
        }
    }

    EventRecorder* m_events;
    PseudoTerminal m_pty;
    int m_slave = -1;
    std::mutex m_mutex;
    std::mutex m_writeMutex;
    std::string m_received;
    std::vector<std::string> m_commands;
    // This default is the reply the tests expect to report a limit of 30000.
    std::string m_maxWeightReply = " 0030005\r\n";
    // Written only by the board thread but read from the test thread through streaming().
    std::atomic<bool> m_streaming{false};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace test
} // namespace sco
} // namespace zarn
