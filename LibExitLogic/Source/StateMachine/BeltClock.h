#pragma once

#include <functional>
#include <memory>

#include <boost/date_time/posix_time/posix_time_duration.hpp>

namespace zarn {
namespace sco {
namespace exitLogic {

// One deadline timer of a belt machine. Not thread-safe: its owner arms and
// cancels it on one thread; the completion runs on the clock's thread.
class BeltTimer
{
public:
    // expired: false when the wait was cancelled or failed.
    typedef std::function<void(bool expired)> Handler;

    virtual ~BeltTimer() {}
    // Cancels a pending wait (its handler gets false) and waits anew.
    virtual void startWait(const boost::posix_time::time_duration& duration, Handler handler) = 0;
    // True when a pending wait was cancelled.
    virtual bool cancel() = 0;
};

// Where the belt machines get their timers: the process-wide I/O service, or a
// clock that a test drives.
class BeltClock
{
public:
    virtual ~BeltClock() {}
    virtual std::unique_ptr<BeltTimer> createTimer() = 0;

    // Deadline timers on the process-wide I/O service.
    static BeltClock& system();
};

} // namespace exitLogic
} // namespace sco
} // namespace zarn
