#pragma once

#include <memory>
#include <vector>

#include <boost/intrusive_ptr.hpp>
#include <boost/statechart/event_base.hpp>
#include <boost/thread/thread.hpp>

#include "LibExitLogic/Source/StateMachine/BeltHardwareConfig.h"

namespace zarn {
namespace sco {
namespace exitLogic {

class BeltClock;
class StateMachineInterface;

// The belt machines of one line on one FIFO scheduler, run by a thread of
// its own (or, in tests, by the caller through runPending).
class BeltScheduler
{
public:
    typedef boost::intrusive_ptr<const boost::statechart::event_base> EventPtr;

    // threaded false: nothing runs until runPending is called.
    explicit BeltScheduler(bool threaded = true);
    ~BeltScheduler();
    BeltScheduler(const BeltScheduler&) = delete;
    BeltScheduler& operator=(const BeltScheduler&) = delete;

    // Queues the creation and initiation of one belt machine; returns its index.
    int addMachine(StateMachineInterface* line, const BeltHardwareConfig& config, BeltClock* clock);
    void queue(int machine, const EventPtr& event);
    void start();
    // Processes what is queued, on the caller's thread (not threaded only).
    void runPending();
    // Destroys the machines in creation order, ends the scheduler and joins its
    // thread. Idempotent; not from the scheduler thread.
    void shutdown();

private:
    void run();

    struct Impl;
    std::unique_ptr<Impl> m_impl;
    boost::thread m_thread;
    bool m_threaded;
    bool m_shutDown;
};

} // namespace exitLogic
} // namespace sco
} // namespace zarn
