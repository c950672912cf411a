/*
 * Stands in for the exit-logic observer in tests. Occupied, session and full-belt reports are
 * appended under one mutex and handed out as copies, while arm moves are only counted in an
 * atomic. Every report made after close() is also counted, so a test can check that the logic
 * stopped reporting. onFull lets a test answer a full belt the way the flow logic would, from
 * inside the report.
 */
#pragma once

// Test helper: an exit-logic observer that records its reports, can answer a
// full belt like the flow logic, and counts every report after close().

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "LibExitLogic/Source/ExitLogicObserverInterface.h"

namespace zarn {
namespace sco {
namespace test {

class RecordingExitObserver : public ExitLogicObserverInterface
{
public:
    struct Session
    {
        ExitLogicTypes::BeltType belt;
        std::string customerId;
        std::string receiptId;
    };

    // Called from inside notifyExitBeltFull.
    std::function<void(bool)> onFull;

    void occupied(bool value) override
    {
        note();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_occupied.push_back(value);
    }
    void sessionExitBelt(ExitLogicTypes::BeltType belt, const std::string& customerId,
                         const std::string& receiptId) override
    {
        note();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sessions.push_back(Session{belt, customerId, receiptId});
    }
    void dividerArmMoved() override
    {
        note();
        // The count is atomic, so no lock is needed for it.
        ++m_armMoved;
    }
    void notifyExitBeltFull(bool otherBeltEmpty) override
    {
        note();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_full.push_back(otherBeltEmpty);
        }
        // The callback runs after the lock is released, so it may read fullReports() or any other
        // recorded list without deadlocking.
        if (onFull)
        {
            onFull(otherBeltEmpty);
        }
    }

    std::vector<bool> occupiedReports() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_occupied;
    }
    std::vector<Session> sessions() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sessions;
    }
    std::vector<bool> fullReports() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_full;
    }
    int armMoved() const { return m_armMoved; }
    void close() { m_closed = true; }
    int callsAfterClose() const { return m_lateCalls; }

private:
    void note()
    {
        if (m_closed)
        {
            ++m_lateCalls;
        }
    }

    mutable std::mutex m_mutex;
    std::vector<bool> m_occupied;
    std::vector<Session> m_sessions;
    std::vector<bool> m_full;
    std::atomic<int> m_armMoved{0};
    // Atomic because close() and the reports can come from different threads.
    std::atomic<bool> m_closed{false};
    std::atomic<int> m_lateCalls{0};
};

} // namespace test
} // namespace sco
} // namespace zarn
