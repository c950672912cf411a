/*
 * Hosts all belt machines of one line on a single boost statechart fifo_scheduler. addMachine
 * queues a machine's creation and initiation and returns its index into handles; queue addresses
 * events by that index. Threaded, start spawns one thread that runs the scheduler until it
 * terminates. Unthreaded, runPending drains the queue on the caller's thread. shutdown queues the
 * destruction of every machine and the termination, then either joins the thread or drains the
 * queue itself.
 */
#include "LibExitLogic/Source/StateMachine/BeltScheduler.h"

#include <exception>

#include "LibExitLogic/Source/StateMachine/StatechartScheduler.h"

#include "LibExitLogic/Source/StateMachine/StateMachine.h"
#include "LibExitLogic/Source/StateMachine/States/OuterState.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace exitLogic {

struct BeltScheduler::Impl
{
    // With true, scheduler(0) blocks on an empty queue waiting for events; with false it returns
    // once the queue is empty.
    explicit Impl(bool waitOnEmptyQueue) : scheduler(waitOnEmptyQueue) {}

    boost::statechart::fifo_scheduler<> scheduler;
    std::vector<boost::statechart::fifo_scheduler<>::processor_handle> handles;
};

BeltScheduler::BeltScheduler(bool threaded) : m_impl(new Impl(threaded)), m_threaded(threaded), m_shutDown(false) {}

BeltScheduler::~BeltScheduler()
{
    try
    {
        shutdown();
    }
    catch (const std::exception& e)
    {
        SCO_LOG("ExitLogic", ERROR) << "Unexpected exception caught while ending the belt machines: " << e.what();
    }
}

int BeltScheduler::addMachine(StateMachineInterface* line, const BeltHardwareConfig& config, BeltClock* clock)
{
    // The StateMachine is built from line, config and clock when the scheduler processes this work
    // item, not here.
    boost::statechart::fifo_scheduler<>::processor_handle handle =
        m_impl->scheduler.create_processor<StateMachine>(line, config, clock);
    m_impl->handles.push_back(handle);
    m_impl->scheduler.initiate_processor(handle);
    // The index is the handle's position: the first machine gets 0, the second 1.
    return static_cast<int>(m_impl->handles.size()) - 1;
}

void BeltScheduler::queue(int machine, const EventPtr& event)
{
    // A negative or unknown index, for example -1, drops the event without a log.
    if (machine >= 0 && machine < static_cast<int>(m_impl->handles.size()))
    {
        m_impl->scheduler.queue_event(m_impl->handles[static_cast<size_t>(machine)], event);
    }
}

void BeltScheduler::start()
{
    // At most one thread: none when unthreaded, after shutdown, or while one already runs.
    if (m_threaded && !m_shutDown && !m_thread.joinable())
    {
        m_thread = boost::thread([this] { run(); });
    }
}

void BeltScheduler::runPending()
{
    if (!m_threaded)
    {
        // The 0 sets no limit on the number of events processed.
        m_impl->scheduler(0);
    }
}

void BeltScheduler::run()
{
    SCO_LOG("ExitLogic", TRACE) << "ExitLogic state machine thread started";
    // An exception from a machine leaves scheduler(0) early; it is logged and the loop resumes
    // until the queued termination has been processed.
    while (!m_impl->scheduler.terminated())
    {
        try
        {
            m_impl->scheduler(0);
        }
        catch (const boost::thread_interrupted&)
        {
            // An interruption of the thread ends it without waiting for termination.
            SCO_LOG("ExitLogic", TRACE) << "ExitLogic state machine thread is stopped";
            return;
        }
        catch (const std::exception& e)
        {
            SCO_LOG("ExitLogic", ERROR) << "Unexpected exception caught in ExitLogic state machine thread: "
                                        << e.what();
        }
        catch (...)
        {
            SCO_LOG("ExitLogic", ERROR) << "Unexpected exception caught in ExitLogic state machine thread";
        }
    }
}

void BeltScheduler::shutdown()
{
    if (m_shutDown)
    {
        return;
    }
    // Set first, so a later call, such as the destructor's, returns at once.
    m_shutDown = true;
    for (const auto& handle : m_impl->handles)
    {
        // The destructions and the termination are queued behind events already pending and are
        // processed in that order.
        m_impl->scheduler.destroy_processor(handle);
    }
    m_impl->scheduler.terminate();
    if (m_thread.joinable())
    {
        m_thread.join();
    }
    else
    {
        // Nobody runs the queue: end the machines here.
        while (!m_impl->scheduler.terminated())
        {
            // Unthreaded, the queue is drained here until the termination has run.
            m_impl->scheduler(0);
        }
    }
    // With the handles gone, queue drops every later event.
    m_impl->handles.clear();
}

} // namespace exitLogic
} // namespace sco
} // namespace zarn
