#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace zarn {
namespace sco {

// One thread that runs posted work in posting order, so the deliveries of a
// link reach the controller in the order they were made. stop() drops what is
// still queued and joins the thread; start() may follow again.
class LightCurtainDeliveryQueue
{
public:
    explicit LightCurtainDeliveryQueue(const std::string& name);
    ~LightCurtainDeliveryQueue();
    LightCurtainDeliveryQueue(const LightCurtainDeliveryQueue&) = delete;
    LightCurtainDeliveryQueue& operator=(const LightCurtainDeliveryQueue&) = delete;

    void start();
    // Not from the queue's own thread.
    void stop();
    // False when the queue is not running; the work is then dropped.
    bool post(std::function<void()> work);
    // Waits until everything posted so far has run (tests and benchmarks).
    void drain();

private:
    void run();

    std::string m_name;
    std::mutex m_mutex;
    std::condition_variable m_condition;
    std::deque<std::function<void()>> m_work;
    bool m_running = false;
    bool m_busy = false;
    std::thread m_thread;
};

} // namespace sco
} // namespace zarn
