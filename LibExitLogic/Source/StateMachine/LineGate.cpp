/*
 * Serialises entry into a line with a recursive mutex and a nesting depth, queuing observer
 * reports and other deferred calls made inside. The outermost Entry's destructor takes the queue,
 * releases the lock and only then runs the calls, so they may enter the line again.
 */
#include "LibExitLogic/Source/StateMachine/LineGate.h"

#include <exception>

#include "LibExitLogic/Source/ExitLogicObserverInterface.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace exitLogic {

LineGate::Entry::Entry(LineGate& gate) : m_gate(gate)
{
    m_gate.m_mutex.lock();
    // Counts the nested entries of the thread that holds the lock; the recursive mutex lets that
    // thread enter again.
    ++m_gate.m_depth;
}

LineGate::Entry::~Entry()
{
    std::vector<std::function<void()>> pending;
    // Only the outermost exit takes the queue; an inner exit leaves it for its outer entry to run.
    if (--m_gate.m_depth == 0)
    {
        pending.swap(m_gate.m_pending);
    }
    m_gate.m_mutex.unlock();
    for (const std::function<void()>& call : pending)
    {
        try
        {
            call();
        }
        catch (const std::exception& e)
        {
            SCO_LOG("ExitLogic", ERROR) << "Unexpected exception caught in an exit logic report: " << e.what();
        }
    }
}

LineGate::LineGate() : m_depth(0), m_stopped(false), m_observersForgotten(false) {}

void LineGate::setStopped()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_stopped = true;
}

void LineGate::setObservers(const std::vector<ExitLogicObserverInterface*>& observers)
{
    std::lock_guard<std::recursive_mutex> lock(m_observerMutex);
    if (!m_observersForgotten)
    {
        m_observers = observers;
    }
}

void LineGate::forgetObservers()
{
    std::lock_guard<std::recursive_mutex> lock(m_observerMutex);
    m_observersForgotten = true;
    m_observers.clear();
}

void LineGate::notifyObservers(const std::function<void(ExitLogicObserverInterface*)>& report)
{
    // The observer mutex is also taken by forgetObservers, so that call waits for a report in
    // progress.
    m_pending.push_back([this, report] {
        std::lock_guard<std::recursive_mutex> lock(m_observerMutex);
        // A copy: a report may lead to forgetObservers on this thread.
        const std::vector<ExitLogicObserverInterface*> observers = m_observers;
        for (ExitLogicObserverInterface* observer : observers)
        {
            if (observer != nullptr)
            {
                report(observer);
            }
        }
    });
}

void LineGate::defer(const std::function<void()>& call)
{
    m_pending.push_back(call);
}

} // namespace exitLogic
} // namespace sco
} // namespace zarn
