#pragma once

#include <memory>

#include <boost/asio/io_service.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/system/error_code.hpp>

namespace zarn {
namespace sco {
namespace flowLogic {

typedef boost::function<void(const boost::system::error_code&)> TimerHandler;

// One deadline timer of the flow logic. Used only on its service's I/O
// service; a cancelled or replaced wait ends with operation_aborted.
class FlowTimer
{
public:
    virtual ~FlowTimer();

    virtual boost::posix_time::ptime expiresAt() const = 0;
    virtual void expiresAt(const boost::posix_time::ptime& time) = 0;
    virtual void expiresFromNow(const boost::posix_time::time_duration& duration) = 0;
    virtual void asyncWait(const TimerHandler& handler) = 0;
    virtual void cancel() = 0;
};

// Where the flow logic's timers live and what time it is (UTC). The real one
// is the process-wide I/O service and the microsecond clock; tests put a
// manual clock here.
class FlowTimerService
{
public:
    virtual ~FlowTimerService();

    // Every timer operation and every handler runs on this I/O service.
    virtual boost::asio::io_service& ioService() = 0;
    virtual std::unique_ptr<FlowTimer> createTimer() = 0;
    virtual boost::posix_time::ptime now() = 0;
    // For durations: never steps back. Defaults to now().
    virtual boost::posix_time::ptime monotonicNow();
};

// The process-wide I/O service with asio deadline timers.
boost::shared_ptr<FlowTimerService> makeIoServiceTimerService();
// Deadline timers on the given I/O service (which must outlive the result).
boost::shared_ptr<FlowTimerService> makeIoServiceTimerService(boost::asio::io_service& ioService);

} // namespace flowLogic
} // namespace sco
} // namespace zarn
