/*
 * Gives the belt machines deadline timers on the process-wide I/O service, through one shared
 * clock instance.
 */
#include "LibExitLogic/Source/StateMachine/BeltClock.h"

#include <boost/asio/deadline_timer.hpp>

#include "LibUtilities/Source/IoService.h"

namespace zarn {
namespace sco {
namespace exitLogic {

namespace {

class AsioBeltTimer : public BeltTimer
{
public:
    AsioBeltTimer() : m_timer(IoService::getInstance()->getIoService()) {}

    void startWait(const boost::posix_time::time_duration& duration, Handler handler) override
    {
        m_timer.expires_from_now(duration);
        // The handler gets true only on a clean expiry; a cancelled wait completes with an error
        // and gives false.
        m_timer.async_wait([handler](const boost::system::error_code& error) { handler(!error); });
    }

    // deadline_timer::cancel returns how many waits it aborted, so more than zero means one was
    // pending.
    bool cancel() override { return m_timer.cancel() > 0; }

private:
    boost::asio::deadline_timer m_timer;
};

class AsioBeltClock : public BeltClock
{
public:
    std::unique_ptr<BeltTimer> createTimer() override { return std::unique_ptr<BeltTimer>(new AsioBeltTimer()); }
};

} // namespace

BeltClock& BeltClock::system()
{
    // A function-local static, built on first use and shared by every caller.
    static AsioBeltClock clock;
    return clock;
}

} // namespace exitLogic
} // namespace sco
} // namespace zarn
