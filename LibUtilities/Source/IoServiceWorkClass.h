#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/io_service.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

namespace zarn {
namespace sco {

// A named worker pool: its own event loop run by a fixed number of threads,
// started by the constructor and stopped by the destructor. Handlers still
// queued at destruction are dropped.
class IoServiceWorkClass
{
public:
    IoServiceWorkClass(const std::string& name, int threadCount);
    virtual ~IoServiceWorkClass();
    IoServiceWorkClass(const IoServiceWorkClass&) = delete;
    IoServiceWorkClass& operator=(const IoServiceWorkClass&) = delete;

    // Identifier text of each started thread, in start order: its native
    // handle in lower-case hexadecimal ("{Not-any-thread}" when it has none).
    const std::vector<std::string>& getThreadIds() const { return m_threadIds; }
    const std::string& getName() const { return m_name; }

    std::unique_ptr<boost::asio::io_service> m_ioService;

protected:
    // The body of every worker thread. Not virtual: the threads start in the
    // constructor, while a derived pool is still being built.
    void workerThread();

    std::unique_ptr<boost::asio::io_service::work> m_work;
    boost::thread_group m_workerThread;
    std::atomic<bool> m_stop;
    // Orders a worker's restart against the destructor's stop.
    boost::mutex m_restartMutex;
    std::string m_name;
    std::vector<std::string> m_threadIds;
};

} // namespace sco
} // namespace zarn
