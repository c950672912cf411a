/*
 * Keeps report texts in arrival order under one mutex. A derived class appends through add, which
 * wakes every waiter; a test drains the texts with take, copies them with reports, counts one text
 * with count, or blocks in waitFor until a text is stored or the timeout passes.
 */
#pragma once

// Test helper: reports kept as texts, in order, for a test to take, count or
// wait for. Safe to feed from another thread.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace zarn {
namespace sco {
namespace test {

class ReportRecorder
{
public:
    // Swaps the list out under the lock, so the recorder is left empty and later count and waitFor
    // calls see only newer reports.
    std::vector<std::string> take()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> result;
        result.swap(m_reports);
        return result;
    }
    std::vector<std::string> reports()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_reports;
    }
    int count(const std::string& report)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        int n = 0;
        for (const std::string& r : m_reports)
        {
            n += r == report ? 1 : 0;
        }
        return n;
    }
    // Returns true at once if the text is already stored, otherwise on the first add that stores
    // it, and false once the timeout passes without it.
    bool waitFor(const std::string& report, std::chrono::milliseconds timeout = std::chrono::seconds(5))
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_condition.wait_for(lock, timeout, [&] {
            for (const std::string& r : m_reports)
            {
                if (r == report)
                {
                    return true;
                }
            }
            return false;
        });
    }

protected:
    void add(const std::string& report)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_reports.push_back(report);
        m_condition.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_condition;
    std::vector<std::string> m_reports;
};

} // namespace test
} // namespace sco
} // namespace zarn
