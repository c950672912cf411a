#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>

namespace zarn {
namespace sco {

// A failure that repeats for as long as a device stays away (a status poll, a
// read retry) or junk keeps coming must not flood the log: its first
// occurrence is written, then one a period while it lasts (with the count of
// occurrences since), and the end of it once.
class RepeatedFailureLog
{
public:
    explicit RepeatedFailureLog(std::chrono::milliseconds period = std::chrono::minutes(1))
        : m_period(period), m_failing(false)
    {
    }

    // One occurrence of the failure: true when it is to be written. `since`,
    // when given, then receives the occurrences since the last written line,
    // this one included.
    bool failed(std::size_t* since = nullptr)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto now = std::chrono::steady_clock::now();
        ++m_unwritten;
        if (!m_failing || now - m_lastWritten >= m_period)
        {
            m_failing = true;
            m_lastWritten = now;
            if (since != nullptr)
            {
                *since = m_unwritten;
            }
            m_unwritten = 0;
            return true;
        }
        return false;
    }

    // What a written line adds for the count `failed` gave: " (N times since
    // the last line)" when more than this one, else nothing.
    static std::string timesSince(std::size_t count)
    {
        return count > 1 ? " (" + std::to_string(count) + " times since the last line)" : std::string();
    }

    // The device works: true once after failures, to write the recovery.
    // `unwritten`, when given, receives the occurrences not written since
    // the last written line.
    bool recovered(std::size_t* unwritten = nullptr)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const bool was = m_failing;
        m_failing = false;
        if (unwritten != nullptr)
        {
            *unwritten = m_unwritten;
        }
        m_unwritten = 0;
        return was;
    }

private:
    const std::chrono::milliseconds m_period;
    std::mutex m_mutex;
    bool m_failing;
    std::size_t m_unwritten = 0;
    std::chrono::steady_clock::time_point m_lastWritten;
};

} // namespace sco
} // namespace zarn
