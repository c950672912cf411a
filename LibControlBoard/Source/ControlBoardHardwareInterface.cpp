/*
 * Holds the state every board driver shares: a ping worker with its timer, a controller worker,
 * and a count of missed pings that checkStatus turns into the board's OK flag. armPingSupervision
 * posts the first arming. Each tick then calls ping, counts a miss or resets the count, and
 * re-arms until endPingSupervision sets the end flag and cancels the timer on the ping thread.
 * Shutdown ends the pings, then waits for an empty task posted behind queued controller work.
 * runOn runs a function on a worker and waits for it, or runs it inline when already on that
 * worker.
 */
#include "LibControlBoard/Source/ControlBoardHardwareInterface.h"

#include <exception>
#include <future>

#include <boost/asio/error.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/thread/thread.hpp>

#include "LibControlBoard/Test/SystemTest/ControlBoardMKIITestInterfaceImpl.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {

namespace {
const char* const Component = "ControlBoard";
}

// The ping timer is built on m_pingWorker's io_service, so that worker must exist before the
// timer. The driver starts not OK, with no missed pings and no ping armed.
ControlBoardHardwareInterface::ControlBoardHardwareInterface(
    const ControlBoardConfig& config, const std::vector<ControlBoardObserverInterface*>& observers,
    boost::shared_ptr<SharedData> sharedData, bool testMode, const ControlBoardTiming& timing)
    : m_firmwareVersion("UNKNOWN")
    , m_testMode(testMode)
    , m_config(config)
    , m_observers(observers)
    , m_pingWorker(std::make_shared<IoServiceWorkClass>(config.id + "_Control board ping", 1))
    , m_controllerWorker(std::make_shared<IoServiceWorkClass>(config.id + "_Control board control interface", 1))
    , m_pingTimer(new boost::asio::deadline_timer(*m_pingWorker->m_ioService))
    , m_controlBoardOk(false)
    , m_missedPingCount(0)
    , m_sharedData(sharedData)
    , m_timing(timing)
    , m_pingArmed(false)
    , m_pingEnded(false)
{
}

// Pings end and controller work finishes first. The timer is then dropped on the ping thread while
// its worker still exists, and the workers and the medium are released after it.
ControlBoardHardwareInterface::~ControlBoardHardwareInterface()
{
    try
    {
        shutdownBase();
        // The timer goes on its own thread, before the worker that serves it.
        runOn(*m_pingWorker, [this] { m_pingTimer.reset(); });
        m_pingWorker.reset();
        m_controllerWorker.reset();
        m_medium.reset();
    }
    catch (const std::exception& e)
    {
        SCO_LOG(Component, ERROR) << "Unexpected exception caught in board destructor: " << e.what();
    }
    catch (...)
    {
        SCO_LOG(Component, ERROR) << "Unexpected exception caught in board destructor";
    }
}

// Sends zero speed to every belt from BI_infeed_belt to BI_customer_pack_belt_2, all forward.
// Supervision then ends, and the end flag stops any later re-arming.
void ControlBoardHardwareInterface::stop()
{
    SCO_LOG(Component, TRACE) << "stop(): stop all belts";
    std::map<ControlBoardTypes::BeltIdType, ControlBoardTypes::MotorDirectionType> directions;
    for (int belt = ControlBoardTypes::BI_infeed_belt; belt <= ControlBoardTypes::BI_customer_pack_belt_2; ++belt)
    {
        directions[static_cast<ControlBoardTypes::BeltIdType>(belt)] = ControlBoardTypes::MD_forward;
    }
    setBeltSpeedAll(ControlBoardTypes::BS_zero, 100, directions);
    endPingSupervision();
}

bool ControlBoardHardwareInterface::controlBoardIsOK() const
{
    return m_controlBoardOk;
}

bool ControlBoardHardwareInterface::getBlockFlag() const
{
    return m_config.blockAtFailure;
}

std::string ControlBoardHardwareInterface::getFirmwareVersion() const
{
    std::lock_guard<std::mutex> lock(m_firmwareMutex);
    return m_firmwareVersion;
}

void ControlBoardHardwareInterface::setFirmwareVersion(const std::string& version)
{
    std::lock_guard<std::mutex> lock(m_firmwareMutex);
    m_firmwareVersion = version;
}

boost::asio::io_service& ControlBoardHardwareInterface::getControllerIO_service()
{
    return *m_controllerWorker->m_ioService;
}

ControlBoardConfig ControlBoardHardwareInterface::getConfig() const
{
    return m_config;
}

std::string ControlBoardHardwareInterface::getSerialPortName()
{
    return m_medium->getPortName();
}

bool ControlBoardHardwareInterface::closeSerial()
{
    return m_medium->close();
}

bool ControlBoardHardwareInterface::getPortOpen()
{
    return m_medium->is_open();
}

// A closed medium gives false and leaves the status untouched, and test mode always reports ack.
// Otherwise one missed ping still counts as OK, while two or more mark the board not OK.
bool ControlBoardHardwareInterface::checkStatus(ControlBoardResponseStatusType& status)
{
    if (!m_medium->is_open())
    {
        return false;
    }
    if (m_testMode)
    {
        status = ack;
        return true;
    }
    status = getLastResponse();
    if (m_missedPingCount > 1)
    {
        m_controlBoardOk = false;
        return false;
    }
    m_controlBoardOk = true;
    return true;
}

// An expired pointer, or a hook of any other type, leaves m_testInterface null.
void ControlBoardHardwareInterface::setControlBoardTestInterface(
    boost::weak_ptr<ControlBoardMKIITestInterface> testInterface)
{
    SCO_LOG(Component, TRACE) << "setControlBoardTestInterface()";
    boost::shared_ptr<ControlBoardMKIITestInterface> locked = testInterface.lock();
    m_testInterface = boost::dynamic_pointer_cast<test::ControlBoardMKIITestInterfaceImpl>(locked);
}

// The exchange lets only the first call post an arming, and no call arms once supervision has
// ended.
void ControlBoardHardwareInterface::armPingSupervision()
{
    if (m_pingEnded || m_pingArmed.exchange(true))
    {
        return;
    }
    m_pingWorker->m_ioService->post([this] { armPingTimer(); });
}

// The flag is set before the cancel, so a tick already queued returns on the flag instead of
// re-arming. The null check covers the worker being released.
void ControlBoardHardwareInterface::endPingSupervision()
{
    m_pingEnded = true;
    if (m_pingWorker)
    {
        runOn(*m_pingWorker, [this] {
            if (m_pingTimer)
            {
                boost::system::error_code ignored;
                m_pingTimer->cancel(ignored);
            }
        });
    }
}

void ControlBoardHardwareInterface::shutdownBase()
{
    endPingSupervision();
    waitForControllerWorker();
}

void ControlBoardHardwareInterface::waitForControllerWorker()
{
    if (m_controllerWorker)
    {
        runOn(*m_controllerWorker, [] {});
    }
}

// Running inline when already on the worker's thread avoids waiting for a task queued behind the
// caller itself. The posted task holds the caller's locals by reference, so the wait must last
// until it runs. Exceptions are swallowed so set_value is always reached.
void ControlBoardHardwareInterface::runOn(IoServiceWorkClass& worker, const std::function<void()>& function)
{
    if (worker.m_ioService->get_executor().running_in_this_thread())
    {
        function();
        return;
    }
    boost::this_thread::disable_interruption noInterruption;
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    worker.m_ioService->post([&function, &done] {
        try
        {
            function();
        }
        catch (...)
        {
        }
        done.set_value();
    });
    finished.wait();
}

// Each arming waits one pingInterval from now; nothing is armed once ended or after the timer is
// gone.
void ControlBoardHardwareInterface::armPingTimer()
{
    if (m_pingEnded || !m_pingTimer)
    {
        return;
    }
    m_pingTimer->expires_from_now(boost::posix_time::milliseconds(m_timing.pingInterval.count()));
    m_pingTimer->async_wait([this](const boost::system::error_code& error) { pingTimerHandler(error); });
}

// An aborted wait returns without re-arming, which ends the chain. Thread interruption is passed
// on, while any other exception counts as a missed ping.
void ControlBoardHardwareInterface::pingTimerHandler(const boost::system::error_code& error)
{
    if (error == boost::asio::error::operation_aborted)
    {
        SCO_LOG(Component, TRACE) << "Ping timer aborted";
        return;
    }
    if (m_pingEnded)
    {
        return;
    }
    try
    {
        if (ping())
        {
            m_missedPingCount = 0;
        }
        else
        {
            SCO_LOG(Component, TRACE) << "Ping failed";
            ++m_missedPingCount;
        }
    }
    catch (const boost::thread_interrupted&)
    {
        throw;
    }
    catch (const std::exception& e)
    {
        SCO_LOG(Component, ERROR) << "Unexpected exception caught in ping: " << e.what();
        ++m_missedPingCount;
    }
    catch (...)
    {
        SCO_LOG(Component, ERROR) << "Unexpected exception caught in ping";
        ++m_missedPingCount;
    }
    armPingTimer();
}

} // namespace sco
} // namespace zarn
