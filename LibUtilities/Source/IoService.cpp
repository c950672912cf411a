#include "LibUtilities/Source/IoService.h"

#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {

namespace {
// The logger's tables must exist before the loop (which may log) and so
// outlive it at exit.
const bool s_loggerFirst = Logger::init();
} // namespace

std::unique_ptr<IoService> IoService::m_instance(new IoService());

IoService::IoService() : m_work(new boost::asio::io_service::work(m_ioService))
{
    (void)s_loggerFirst;
    Logger::init();
    if (m_instance)
    {
        SCO_LOG("Engine", ERROR) << "Multiple instances of IoService";
    }
    m_thread = boost::thread([this] { ioServiceThread(); });
}

IoService::~IoService()
{
    m_ioService.stop();
    m_work.reset();
    try
    {
        m_thread.interrupt();
        if (m_thread.get_id() == boost::this_thread::get_id())
        {
            // Joining itself would fail, and a joinable thread object must not
            // be destroyed.
            m_thread.detach();
        }
        else if (m_thread.joinable())
        {
            m_thread.join();
        }
    }
    catch (const std::exception& e)
    {
        SCO_LOG("IoController", ERROR) << "Unexpected exception caught in IoService destructor " << e.what();
    }
    catch (...)
    {
        SCO_LOG("IoController", ERROR) << "Unexpected exception caught in IoService destructor unknown exception";
    }
}

IoService* IoService::getInstance()
{
    return m_instance.get();
}

boost::asio::io_service& IoService::getIoService()
{
    return m_ioService;
}

void IoService::ioServiceThread()
{
    // A handler that throws must not end the loop every module's timers rely on.
    for (;;)
    {
        try
        {
            m_ioService.run();
            return;
        }
        catch (const boost::thread_interrupted&)
        {
            SCO_LOG("Engine", TRACE) << "IO service thread interrupted";
            return;
        }
        catch (const std::exception& e)
        {
            SCO_LOG("Engine", ERROR) << "Unexpected exception caught in IoService thread: " << e.what();
        }
        catch (...)
        {
            SCO_LOG("Engine", ERROR) << "Unexpected exception caught in IoService thread: unknown exception";
        }
        if (m_ioService.stopped())
        {
            return;
        }
    }
}

} // namespace sco
} // namespace zarn
