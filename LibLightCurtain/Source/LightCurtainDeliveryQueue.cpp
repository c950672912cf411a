/*
 * Runs posted callbacks one at a time on one worker thread, in posting order. post appends under
 * m_mutex and wakes the worker. run pops the front item, marks itself busy and runs the item with
 * the mutex released. drain waits on the same condition variable.
 */
#include "LibLightCurtain/Source/LightCurtainDeliveryQueue.h"

#include <exception>

#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {

LightCurtainDeliveryQueue::LightCurtainDeliveryQueue(const std::string& name) : m_name(name) {}

LightCurtainDeliveryQueue::~LightCurtainDeliveryQueue()
{
    stop();
}

void LightCurtainDeliveryQueue::start()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_running)
    {
        return;
    }
    if (m_thread.joinable())
    {
        m_thread.join();
    }
    m_running = true;
    m_thread = std::thread([this] { run(); });
}

void LightCurtainDeliveryQueue::stop()
{
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_running = false;
        m_work.clear();
        // Swapping the handle out under the lock leaves m_thread empty, so a start racing this
        // stop creates a thread of its own instead of joining this one.
        thread.swap(m_thread);
    }
    m_condition.notify_all();
    if (thread.joinable())
    {
        // A callback that stops its own queue cannot join its own thread, so the thread is
        // detached. run then leaves its loop once the callback returns.
        if (thread.get_id() == std::this_thread::get_id())
        {
            thread.detach();
            return;
        }
        thread.join();
    }
}

bool LightCurtainDeliveryQueue::post(std::function<void()> work)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_running)
        {
            return false;
        }
        m_work.push_back(std::move(work));
    }
    m_condition.notify_all();
    return true;
}

void LightCurtainDeliveryQueue::drain()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // An empty deque alone is not enough, because run pops an item before running it; m_busy marks
    // the item still running.
    m_condition.wait(lock, [this] { return !m_running || (m_work.empty() && !m_busy); });
}

void LightCurtainDeliveryQueue::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (true)
    {
        m_condition.wait(lock, [this] { return !m_running || !m_work.empty(); });
        if (!m_running)
        {
            break;
        }
        std::function<void()> work = std::move(m_work.front());
        m_work.pop_front();
        m_busy = true;
        lock.unlock();
        try
        {
            work();
        }
        catch (const std::exception& e)
        {
            SCO_LOG("LightCurtain", ERROR) << "Unexpected exception caught in " << m_name << " delivery thread: "
                                           << e.what();
        }
        catch (...)
        {
            SCO_LOG("LightCurtain", ERROR) << "Unexpected exception caught in " << m_name << " delivery thread";
        }
        lock.lock();
        m_busy = false;
        m_condition.notify_all();
    }
    m_busy = false;
    m_condition.notify_all();
}

} // namespace sco
} // namespace zarn
