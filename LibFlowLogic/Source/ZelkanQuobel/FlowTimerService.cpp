/*
 * Supplies the asio implementation of the flow logic's timer service. The two factories build a
 * service that hands out deadline timers bound to either the process-wide I/O service or one the
 * caller passes in. Both services read wall time from the UTC microsecond clock and durations from
 * the steady clock.
 */
#include "LibFlowLogic/Source/ZelkanQuobel/FlowTimerService.h"

#include <chrono>

#include <boost/asio/deadline_timer.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include "LibUtilities/Source/IoService.h"

namespace zarn {
namespace sco {
namespace flowLogic {

FlowTimer::~FlowTimer() {}

FlowTimerService::~FlowTimerService() {}

boost::posix_time::ptime FlowTimerService::monotonicNow()
{
    // A service that overrides only now() measures durations on that same clock, so its durations
    // move whenever now() is set.
    return now();
}

namespace {

// The steady clock on a fixed epoch, as a time stamp.
boost::posix_time::ptime steadyNow()
{
    // Built once on first use. The steady clock's own epoch is unspecified, so only differences
    // between returned stamps carry meaning, never the stamp itself.
    static const boost::posix_time::ptime epoch(boost::gregorian::date(2000, 1, 1));
    const auto since = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    // The microsecond count of the steady clock is added to the fixed epoch, so two calls one
    // second apart differ by exactly one second.
    return epoch + boost::posix_time::microseconds(since.count());
}

// Each call forwards to one asio deadline_timer, bound at construction to the I/O service it must
// be used on.
class AsioFlowTimer : public FlowTimer
{
public:
    explicit AsioFlowTimer(boost::asio::io_service& ioService) : m_timer(ioService) {}

    boost::posix_time::ptime expiresAt() const override { return m_timer.expires_at(); }
    void expiresAt(const boost::posix_time::ptime& time) override { m_timer.expires_at(time); }
    void expiresFromNow(const boost::posix_time::time_duration& duration) override
    {
        // deadline_timer counts against the UTC microsecond clock that now() reads, so
        // expiresFromNow(d) and expiresAt(now() + d) give the same deadline.
        m_timer.expires_from_now(duration);
    }
    void asyncWait(const TimerHandler& handler) override { m_timer.async_wait(handler); }
    void cancel() override
    {
        boost::system::error_code ignored;
        // The error_code overload does not throw. Any failure is dropped, and pending waits finish
        // with operation_aborted.
        m_timer.cancel(ignored);
    }

private:
    boost::asio::deadline_timer m_timer;
};

class IoServiceTimerService : public FlowTimerService
{
public:
    // The singleton is looked up on every call rather than held, so this service keeps no state.
    boost::asio::io_service& ioService() override { return IoService::getInstance()->getIoService(); }
    std::unique_ptr<FlowTimer> createTimer() override
    {
        // The timer is tied to the I/O service at creation and stays on it for its whole life.
        return std::unique_ptr<FlowTimer>(new AsioFlowTimer(ioService()));
    }
    boost::posix_time::ptime now() override { return boost::posix_time::microsec_clock::universal_time(); }
    boost::posix_time::ptime monotonicNow() override { return steadyNow(); }
};

class OwnIoServiceTimerService : public FlowTimerService
{
public:
    explicit OwnIoServiceTimerService(boost::asio::io_service& ioService) : m_ioService(ioService) {}
    boost::asio::io_service& ioService() override { return m_ioService; }
    std::unique_ptr<FlowTimer> createTimer() override
    {
        return std::unique_ptr<FlowTimer>(new AsioFlowTimer(m_ioService));
    }
    boost::posix_time::ptime now() override { return boost::posix_time::microsec_clock::universal_time(); }
    boost::posix_time::ptime monotonicNow() override { return steadyNow(); }

private:
    boost::asio::io_service& m_ioService;
};

} // namespace

boost::shared_ptr<FlowTimerService> makeIoServiceTimerService()
{
    // The shared_ptr deletes through FlowTimerService's virtual destructor.
    return boost::shared_ptr<FlowTimerService>(new IoServiceTimerService());
}

boost::shared_ptr<FlowTimerService> makeIoServiceTimerService(boost::asio::io_service& ioService)
{
    return boost::shared_ptr<FlowTimerService>(new OwnIoServiceTimerService(ioService));
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
