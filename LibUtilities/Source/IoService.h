#pragma once

#include <memory>

#include <boost/asio/io_service.hpp>
#include <boost/thread/thread.hpp>

namespace zarn {
namespace sco {

// The process-wide event loop: built before main, run by one thread until the
// process exits; it survives restart passes. Timers and posted work of modules
// without a thread of their own run here, one handler at a time.
class IoService
{
public:
    IoService();
    virtual ~IoService();
    IoService(const IoService&) = delete;
    IoService& operator=(const IoService&) = delete;

    static IoService* getInstance();
    boost::asio::io_service& getIoService();

private:
    void ioServiceThread();

    boost::thread m_thread;
    boost::asio::io_service m_ioService;
    std::unique_ptr<boost::asio::io_service::work> m_work;

    static std::unique_ptr<IoService> m_instance;
};

} // namespace sco
} // namespace zarn
