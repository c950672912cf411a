#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include <boost/date_time/posix_time/posix_time_duration.hpp>

namespace zarn {
namespace sco {

class ExitLogicObserverInterface;

namespace exitLogic {

class BeltClock;

// Test seams of a line; the defaults are those of the station.
struct LineOptions
{
    BeltClock* clock = nullptr; // null: timers on the process-wide I/O service
    boost::posix_time::time_duration switchPause = boost::posix_time::seconds(3);
    bool threadedScheduler = true; // false: the test runs the belt machines
};

// The one lock of a line, taken at every entry from any thread before any
// manager's lock. Observer reports made inside are held back and made once
// the outermost entry of the thread has let go of the lock, so an observer
// may call the line again.
class LineGate
{
public:
    class Entry
    {
    public:
        explicit Entry(LineGate& gate);
        ~Entry();
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;

    private:
        LineGate& m_gate;
    };

    LineGate();

    // Inside an entry only.
    bool stopped() const { return m_stopped; }
    void setStopped();
    void setObservers(const std::vector<ExitLogicObserverInterface*>& observers);
    // Empties the observer list for good; returns once no report is being made.
    void forgetObservers();
    // Inside an entry: a report to every observer, in list order, made later.
    void notifyObservers(const std::function<void(ExitLogicObserverInterface*)>& report);
    // Inside an entry: any other call that must not run under the lock.
    void defer(const std::function<void()>& call);

private:
    std::recursive_mutex m_mutex;
    int m_depth;
    bool m_stopped;
    std::vector<std::function<void()>> m_pending;
    std::recursive_mutex m_observerMutex;
    std::vector<ExitLogicObserverInterface*> m_observers;
    bool m_observersForgotten;
};

} // namespace exitLogic
} // namespace sco
} // namespace zarn
