#pragma once

#include <string>

#include "LibUtilities/Source/IoServiceWorkClass.h"

namespace zarn {
namespace sco {

// A worker pool whose threads can be ended before its destruction: the
// statistic roles stop and join everything in stop(), and keep the object.
class StatisticWorker : public IoServiceWorkClass
{
public:
    StatisticWorker(const std::string& name, int threadCount) : IoServiceWorkClass(name, threadCount) {}

    // Drops what is queued, ends the threads and joins them; idempotent.
    void halt()
    {
        m_stop = true;
        m_work.reset();
        m_ioService->stop();
        m_workerThread.interrupt_all();
        m_workerThread.join_all();
    }
    // Lets the handlers already queued (a cancelled timer's among them) run,
    // then ends the threads. Every handler must then end without queueing more.
    void drain()
    {
        m_stop = true;
        m_work.reset();
        m_workerThread.join_all();
        m_ioService->stop();
    }
    boost::asio::io_service& ioService() { return *m_ioService; }
};

} // namespace sco
} // namespace zarn
