#pragma once

#include <chrono>
#include <mutex>

namespace zarn {
namespace sco {

// A failure that repeats for as long as a device stays away (a status poll, a
// read retry) must not flood the log: its first occurrence is written, then
// one a period while it lasts, and the end of it once.
class RepeatedFailureLog
{
public:
    explicit RepeatedFailureLog(std::chrono::milliseconds period = std::chrono::minutes(1))
        : m_period(period), m_failing(false)
    {
    }

    // One occurrence of the failure: true when it is to be written.
    bool failed()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto now = std::chrono::steady_clock::now();
        if (!m_failing || now - m_lastWritten >= m_period)
        {
            m_failing = true;
            m_lastWritten = now;
            return true;
        }
        return false;
    }

    // The device works: true once after failures, to write the recovery.
    bool recovered()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const bool was = m_failing;
        m_failing = false;
        return was;
    }

private:
    const std::chrono::milliseconds m_period;
    std::mutex m_mutex;
    bool m_failing;
    std::chrono::steady_clock::time_point m_lastWritten;
};

} // namespace sco
} // namespace zarn
