#include "LibUtilities/Source/IoServiceWorkClass.h"

#include <sstream>

#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {

IoServiceWorkClass::IoServiceWorkClass(const std::string& name, int threadCount)
    : m_ioService(new boost::asio::io_service())
    , m_work(new boost::asio::io_service::work(*m_ioService))
    , m_stop(false)
    , m_name(name)
{
    try
    {
        for (int i = 0; i < threadCount; ++i)
        {
            // Threads start now, as the pool's owners expect; their body is not
            // virtual, so they never read the object's type while it is built.
            boost::thread* thread = m_workerThread.create_thread([this] { this->workerThread(); });
            std::ostringstream id;
            if (thread->get_id() == boost::thread::id())
            {
                id << "{Not-any-thread}";
            }
            else
            {
                id << std::hex << static_cast<unsigned long>(thread->native_handle());
            }
            m_threadIds.push_back(id.str());
        }
    }
    catch (...)
    {
        // The threads already started use this object and must not outlive it;
        // destroying them unjoined would end the process.
        {
            boost::lock_guard<boost::mutex> lock(m_restartMutex);
            m_stop = true;
            m_ioService->stop();
        }
        m_workerThread.interrupt_all();
        m_workerThread.join_all();
        throw;
    }
}

IoServiceWorkClass::~IoServiceWorkClass()
{
    try
    {
        {
            boost::lock_guard<boost::mutex> lock(m_restartMutex);
            m_stop = true;
            m_ioService->stop();
        }
        m_workerThread.interrupt_all();
        SCO_LOG("IoServiceWorkClass", DEBUG) << "Stopping workClass: m_workerThread.interrupt_all() for " << m_name
                                             << " finished";
        m_workerThread.join_all();
        SCO_LOG("IoServiceWorkClass", DEBUG) << "Stopping workClass: m_workerThread.join_all() for " << m_name
                                             << " finished";
        m_work.reset();
        SCO_LOG("IoServiceWorkClass", DEBUG) << "Stopping workClass: work.reset() for " << m_name << " finished";
        m_ioService.reset();
        SCO_LOG("IoServiceWorkClass", DEBUG) << "Stopping workClass: IO_service destroyed for " << m_name;
    }
    catch (const std::exception& e)
    {
        SCO_LOG("IoServiceWorkClass", ERROR) << "Unexpected exception caught in IoServiceWorkClass destructor for "
                                             << m_name << ": " << e.what();
    }
    catch (...)
    {
        SCO_LOG("IoServiceWorkClass", ERROR) << "Unexpected exception caught in IoServiceWorkClass destructor for "
                                             << m_name << ": unknown exception";
    }
}

void IoServiceWorkClass::workerThread()
{
    while (!m_stop)
    {
        try
        {
            // A loop stopped by anyone but the destructor runs again, instead
            // of returning from run() at once, over and over. Restarting under
            // the lock the destructor stops under: a worker can never undo the
            // destructor's stop for another worker about to enter run().
            {
                boost::lock_guard<boost::mutex> lock(m_restartMutex);
                if (m_stop)
                {
                    break;
                }
                m_ioService->restart();
            }
            SCO_LOG("IoServiceWorkClass", DEBUG) << "Worker thread started for " << m_name;
            m_ioService->run();
        }
        catch (const boost::thread_interrupted&)
        {
            SCO_LOG("IoServiceWorkClass", DEBUG) << "Worker thread was stopped for " << m_name;
            return;
        }
        catch (const std::exception& e)
        {
            SCO_LOG("IoServiceWorkClass", ERROR) << "Unexpected exception: " << e.what()
                                                 << " caught in worker thread for " << m_name;
        }
        catch (...)
        {
            SCO_LOG("IoServiceWorkClass", ERROR) << "Unexpected exception: unknown exception"
                                                 << " caught in worker thread for " << m_name;
        }
    }
}

} // namespace sco
} // namespace zarn
