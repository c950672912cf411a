/*
 * Runs one light curtain: chooses and opens its byte link, sends the configured set-up commands
 * and the LED start command, feeds received bytes to the parser, and supervises the link with a
 * ping thread. The ping thread reconnects when answers stop, the port closes, or the parser
 * reports inactive lines or an unexpected idle status. m_answerReceived links the two sides: each
 * sender clears it before writing, and dataHandler sets it when the parser yields a complete
 * answer. m_commandMutex serialises writes and reconnects, and m_threadMutex guards the
 * ping-thread handle and the pending start-up flag. The expected call order is init, then start,
 * then stop.
 */
#include "LibLightCurtain/Source/LightCurtainController.h"

#include <exception>

#include <boost/chrono/duration.hpp>

#include "LibLightCurtain/Source/ConnectionTypes/LightCurtainCANConnection.h"
#include "LibLightCurtain/Source/ConnectionTypes/LightCurtainCOMConnection.h"
#include "LibLightCurtain/Source/ConnectionTypes/LightCurtainEthernetConnection.h"
#include "LibLightCurtain/Test/SystemTest/LightCurtainSimulatedConnection.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {

// Appends the curtain id in parentheses after the component tag, so each message names its
// curtain; it needs m_config in scope.
#define LC_LOG(component, level) SCO_LOG(component, level) << "(" << m_config.m_lcId << ")"

namespace {
const char* const PingCommand = "CS\r";

// Clears a flag however the scope is left, interruptions included.
class ClearOnExit
{
public:
    // Keeps a reference, so the flag must outlive the guard.
    explicit ClearOnExit(std::atomic<bool>& flag) : m_flag(flag) {}
    // Destructors run during unwinding, including the boost::thread_interrupted unwinding, so
    // m_inConfiguration cannot stay set after a failed or aborted set-up.
    ~ClearOnExit() { m_flag = false; }

private:
    std::atomic<bool>& m_flag;
};
} // namespace

// The configuration is copied into the controller and into the parser, and the observer list is
// copied into both; m_lightCurtainOK stays false until the first good ping or reconnect.
LightCurtainController::LightCurtainController(Observers observers, LightCurtainConfig config, bool threadedStartup,
                                               const LightCurtainTiming& timing)
    : m_config(config)
    , m_timing(timing)
    , m_answerReceived(false)
    , m_stopRequested(false)
    , m_inConfiguration(false)
    , m_blockFlag(false)
    , m_lightCurtainOK(false)
    , m_failedPings(0)
    , m_parser(observers, config)
    , m_startupPending(false)
    , m_observers(observers)
    , m_threadedStartup(threadedStartup)
    , m_startupWorker("LightCurtainController", 1)
{
}

LightCurtainController::~LightCurtainController()
{
    try
    {
        LC_LOG("Lightcurtain", DEBUG) << " Destructor";
        boost::thread thread;
        {
            std::lock_guard<std::mutex> lock(m_threadMutex);
            thread.swap(m_pingThread);
        }
        // stop() has ended it; a controller destroyed without stop ends it here.
        if (thread.joinable())
        {
            // The flag is set before the interrupt so any pause still running in the thread also
            // sees the stop.
            m_stopRequested = true;
            thread.interrupt();
            thread.join();
        }
    }
    catch (...)
    {
    }
}

void LightCurtainController::logNoLink(const char* component)
{
    LC_LOG(component, ERROR) << " m_connection is NULL. Connection type: " << m_config.m_connectionType
                             << " is probably unknown, please use COM or CAN";
}

// Test mode overrides the connection type, so every curtain gets a simulated link; an unknown type
// returns false and leaves m_connection null, which the other methods log through logNoLink.
bool LightCurtainController::init(bool testMode)
{
    LC_LOG("Lightcurtain", DEBUG) << " Initialize light curtain connection";
    std::shared_ptr<LightCurtainConnectionBase> connection;
    std::string portName;
    const std::string& type = m_config.m_connectionType;
    if (testMode)
    {
        SCO_LOG("Lightcurtain", DEBUG) << "Module in test. Creating simulated lightcurtain connections";
        connection = std::make_shared<test::LightCurtainSimulatedConnection>(m_config, &m_observers);
        portName = "virtual port";
    }
    else if (type == "COM")
    {
        connection = std::make_shared<LightCurtainCOMConnection>(m_config);
        portName = m_config.m_comPort;
    }
    else if (type == "ETHERNET")
    {
        connection = std::make_shared<LightCurtainEthernetConnection>(m_config);
        portName = m_config.m_canPort;
    }
    else if (type == "CAN")
    {
        connection = std::make_shared<LightCurtainCANConnection>(m_config);
        portName = m_config.m_canPort;
    }
    else
    {
        LC_LOG("Lightcurtain", ERROR) << " Failed to create light curtain since connection type: " << type
                                      << " is not implemented yet. Please use COM, CAN, VSCOMNETCAN or ETHERNET";
        return false;
    }
    return init(connection, portName);
}

// Assumes a non-null connection. Always returns true, because a failed connect is recovered later.
// The report function captures this, so the controller must outlive data from the link.
bool LightCurtainController::init(const std::shared_ptr<LightCurtainConnectionBase>& connection,
                                  const std::string& portName)
{
    {
        std::lock_guard<std::mutex> lock(m_commandMutex);
        m_connection = connection;
        m_portName = portName;
    }
    m_connection->setReportDataFunction(
        [this](std::vector<uint8_t> bytes, uint32_t count) { dataHandler(std::move(bytes), count); });
    // A link that does not open now is found by the start-up and reopened by
    // the supervision.
    m_connection->connectToLC(portName);
    return true;
}

std::shared_ptr<LightCurtainConnectionBase> LightCurtainController::getConnection() const
{
    return m_connection;
}

// Always returns true. In threaded mode the pending flag is raised before the post, so a stop that
// follows waits for the posted start-up instead of racing it.
bool LightCurtainController::start()
{
    if (m_threadedStartup)
    {
        {
            std::lock_guard<std::mutex> lock(m_threadMutex);
            m_startupPending = true;
        }
        m_startupWorker.m_ioService->post([this] { startThread(); });
        return true;
    }
    startThread();
    return true;
}

// Holds m_commandMutex across the whole set-up, so pings and reconnects from other threads wait;
// m_inConfiguration also makes the ping thread skip its turn.
void LightCurtainController::startThread()
{
    try
    {
        if (!m_stopRequested)
        {
            std::lock_guard<std::mutex> lock(m_commandMutex);
            ClearOnExit clear(m_inConfiguration);
            if (!m_connection)
            {
                logNoLink("LightCurtain");
            }
            else if (m_connection->isOpen())
            {
                m_inConfiguration = true;
                if (!configure() || !startCommand())
                {
                    LC_LOG("LightCurtain", TRACE) << " Failed to write to light curtain on port " << m_portName;
                }
            }
            else
            {
                LC_LOG("LightCurtain", TRACE) << " Could not start since no connection has been established";
            }
        }
    }
    catch (const std::exception& e)
    {
        LC_LOG("LightCurtain", ERROR) << " Unexpected exception caught in LightCurtainController start-up: "
                                      << e.what();
    }
    catch (...)
    {
        LC_LOG("LightCurtain", ERROR) << " Unexpected exception caught in LightCurtainController start-up";
    }
    // The supervision thread starts once, whether or not the set-up succeeded, because it is what
    // reopens and reconfigures a failed link.
    std::lock_guard<std::mutex> lock(m_threadMutex);
    // A stop that came first keeps the supervision from starting.
    if (!m_stopRequested && !m_pingThread.joinable())
    {
        m_pingThread = boost::thread([this] { ping_thread(); });
    }
    // Clearing the flag and notifying under m_threadMutex releases a stop that is waiting for this
    // start-up.
    m_startupPending = false;
    m_startupDone.notify_all();
}

// Sleeps in 10 ms slices so a stop is noticed quickly; for example 25 ms sleeps 10, 10 and 5. With
// ms of 0 it returns at once. It returns false when stop was requested.
bool LightCurtainController::pause(unsigned ms)
{
    const unsigned slice = 10;
    unsigned waited = 0;
    while (waited < ms)
    {
        if (m_stopRequested)
        {
            return false;
        }
        const unsigned step = std::min(slice, ms - waited);
        boost::this_thread::sleep_for(boost::chrono::milliseconds(step));
        waited += step;
    }
    return !m_stopRequested;
}

// Checks up to polls times, pausing m_answerPollMs between checks; the final read catches an
// answer that arrived during the last pause. With polls of 0 it just returns the current flag.
bool LightCurtainController::awaitAnswer(unsigned polls)
{
    for (unsigned i = 0; i < polls; ++i)
    {
        if (m_answerReceived)
        {
            return true;
        }
        if (!pause(m_timing.m_answerPollMs))
        {
            break;
        }
    }
    return m_answerReceived;
}

// The flag is cleared before the calibrate command is written, so only an answer to that command
// counts. Calibration waits the full m_calibrateWaitMs before checking; other commands only wait
// m_commandGapMs and need no answer. An empty list succeeds.
bool LightCurtainController::configure()
{
    for (const std::string& command : m_config.m_initCommands)
    {
        LC_LOG("LightCurtain", DEBUG) << " Configure, send: " << command;
        const bool calibrate = command == "CC\r";
        if (calibrate)
        {
            m_answerReceived = false;
        }
        if (!m_connection->writeData(command))
        {
            LC_LOG("LightCurtain", ERROR) << " Send failed";
            return false;
        }
        if (calibrate)
        {
            if (!pause(m_timing.m_calibrateWaitMs))
            {
                return false;
            }
            if (!m_answerReceived)
            {
                LC_LOG("LightCurtain", ERROR)
                    << " Expected status message after calibration command (CC) but didn't receive any, fail";
                return false;
            }
        }
        else if (!pause(m_timing.m_commandGapMs))
        {
            return false;
        }
    }
    return true;
}

bool LightCurtainController::startCommand()
{
    LC_LOG("LightCurtain", DEBUG) << " Start command, send: " << m_config.m_ledCommand;
    // Cleared before the write so an answer left over from an earlier command is not taken as the
    // reply.
    m_answerReceived = false;
    if (!m_connection->writeData(m_config.m_ledCommand))
    {
        LC_LOG("LightCurtain", ERROR) << " Send failed";
        return false;
    }
    if (awaitAnswer(m_timing.m_answerPolls))
    {
        return true;
    }
    LC_LOG("LightCurtain", ERROR) << " Expected status message after start command " << m_config.m_ledCommand
                                  << " but didn't receive any, fail";
    return false;
}

// The mutex stays held through the whole wait, up to m_answerPolls times m_answerPollMs, so
// reconnect and port calls wait behind a ping.
bool LightCurtainController::ping()
{
    std::lock_guard<std::mutex> lock(m_commandMutex);
    LC_LOG("LightCurtain", TRACE) << " Ping";
    if (!m_connection)
    {
        logNoLink("LightCurtain");
        return false;
    }
    m_answerReceived = false;
    if (!m_connection->writeData(PingCommand))
    {
        LC_LOG("LightCurtain", TRACE) << " Failed to write to light curtain on port " << m_portName;
        return false;
    }
    return awaitAnswer(m_timing.m_answerPolls);
}

bool LightCurtainController::reconnect(const std::string& portName)
{
    std::lock_guard<std::mutex> lock(m_commandMutex);
    return reconnectLocked(portName);
}

// A default time_point is the clock's epoch, so the hold-off check in the ping thread is false
// from now on.
bool LightCurtainController::setSerialPort(const std::string& portName)
{
    std::lock_guard<std::mutex> lock(m_commandMutex);
    m_portName = portName;
    m_portSwitchUntil = std::chrono::steady_clock::time_point();
    return reconnectLocked(portName);
}

// Starts a hold-off window of m_portSwitchHoldOffMs during which the ping thread neither reopens
// nor sets up the closed port.
void LightCurtainController::closeForPortSwitch()
{
    std::lock_guard<std::mutex> lock(m_commandMutex);
    m_portSwitchUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_timing.m_portSwitchHoldOffMs);
    if (m_connection)
    {
        m_connection->stop();
    }
}

void LightCurtainController::closeConnection()
{
    std::lock_guard<std::mutex> lock(m_commandMutex);
    if (m_connection)
    {
        m_connection->stop();
    }
}

// The caller must hold m_commandMutex. The parser is reset before the link restarts, so state from
// the old session cannot fail the checks after the start command.
bool LightCurtainController::reconnectLocked(const std::string& portName)
{
    if (!m_connection)
    {
        logNoLink("LightCurtain");
        return false;
    }
    LC_LOG("LightCurtain", TRACE) << " Trying to reconnect to light curtain on port: " << portName;
    ClearOnExit clear(m_inConfiguration);
    m_inConfiguration = true;
    m_parser.prepareForRestart();
    m_connection->stop();
    if (!m_connection->connectToLC(portName))
    {
        LC_LOG("LightCurtain", TRACE) << " Failed to connect to light curtain on port: " << portName;
        return false;
    }
    if (!configure() || !startCommand())
    {
        LC_LOG("LightCurtain", TRACE) << " Failed to write to light curtain on port " << portName;
        return false;
    }
    // The parser flags are read only after set-up and start have succeeded, so they reflect data
    // received in this new session.
    if (m_parser.getInactiveLinesError())
    {
        LC_LOG("Lightcurtain", DEBUG) << " Inactive lines error detected after reconnect";
        return false;
    }
    if (m_parser.unexpectedIdleStatusReceived())
    {
        LC_LOG("Lightcurtain", DEBUG) << " Unexpected idle status received during reconnect, attempt another "
                                         "reconnect after next successful ping";
        return false;
    }
    return true;
}

// Each cycle sleeps first; sleep_for is an interruption point, which is how stop ends this loop.
void LightCurtainController::ping_thread()
{
    bool failedPingsExceeded = false;
    bool lastReconnectSucceeded = true;
    try
    {
        while (true)
        {
            boost::this_thread::sleep_for(boost::chrono::milliseconds(m_timing.m_supervisionPeriodMs));
            try
            {
                // After a stop request the loop keeps sleeping, doing nothing, until it is
                // interrupted.
                if (m_stopRequested)
                {
                    continue;
                }
                if (!m_connection)
                {
                    logNoLink("LightCurtain");
                    continue;
                }
                if (m_inConfiguration)
                {
                    LC_LOG("LightCurtain", TRACE) << " Ping aborted since lightcurtain is in configuration";
                    continue;
                }
                const bool answered = ping();
                const bool open = m_connection->isOpen();
                // No answer on a closed port falls through to the reconnect path below. Failures
                // on an open port are counted: counts 0, 1 and 2 rise to 3, and the fourth failure
                // in a row closes the link.
                if (!answered && open)
                {
                    if (m_parser.unexpectedIdleStatusReceived())
                    {
                        m_lightCurtainOK = false;
                        closeConnection();
                        LC_LOG("LightCurtain", TRACE) << " Ping failed due to power loss, connection error";
                    }
                    else if (m_failedPings <= 2)
                    {
                        ++m_failedPings;
                        LC_LOG("LightCurtain", TRACE) << " Ping failed. Fails in a row: " << m_failedPings;
                    }
                    else
                    {
                        m_lightCurtainOK = false;
                        closeConnection();
                        failedPingsExceeded = true;
                        LC_LOG("LightCurtain", TRACE)
                            << " We got no answer from the LC more than two times in a row, connection error";
                    }
                    continue;
                }
                m_failedPings = 0;
                bool reconnectNow = true;
                // The branches set priority: idle status first, then a closed port, a failed last
                // reconnect, exceeded pings, and inactive lines; only when none apply is the ping
                // simply OK.
                if (m_parser.unexpectedIdleStatusReceived())
                {
                    m_lightCurtainOK = false;
                    LC_LOG("Lightcurtain", DEBUG)
                        << " Got answer from light curtain after power loss. Wait "
                        << static_cast<unsigned>(m_config.m_powerLossReconnectTimeMs)
                        << " milliseconds before reconnect in case light curtain is flooding port";
                    // std::max clamps a negative configured time to 0.
                    boost::this_thread::sleep_for(
                        boost::chrono::milliseconds(std::max(0, m_config.m_powerLossReconnectTimeMs)));
                }
                else if (!open)
                {
                    LC_LOG("Lightcurtain", DEBUG) << " Attempt reconnect since port is closed";
                }
                else if (!lastReconnectSucceeded)
                {
                    LC_LOG("Lightcurtain", DEBUG)
                        << " Got answer from light curtain but attempting reconnect since last reconnect attempt failed";
                }
                else if (failedPingsExceeded)
                {
                    LC_LOG("Lightcurtain", DEBUG)
                        << " Got answer from light curtain after more than 2 failed pings, attempt reconnect";
                }
                else if (m_parser.getInactiveLinesError())
                {
                    LC_LOG("Lightcurtain", DEBUG) << " Inactive lines error detected, attempt reconnect";
                }
                else
                {
                    reconnectNow = false;
                    m_lightCurtainOK = true;
                    LC_LOG("Lightcurtain", DEBUG) << " Ping OK";
                }
                if (reconnectNow)
                {
                    bool heldOff = false;
                    {
                        // The hold-off check and the reconnect share one lock, so a
                        // closeForPortSwitch cannot slip in between them.
                        std::lock_guard<std::mutex> lock(m_commandMutex);
                        // The old port of a switch under way is not reopened,
                        // nor set up.
                        heldOff = std::chrono::steady_clock::now() < m_portSwitchUntil;
                        if (!heldOff)
                        {
                            lastReconnectSucceeded = reconnectLocked(m_portName);
                        }
                    }
                    if (heldOff)
                    {
                        LC_LOG("Lightcurtain", DEBUG) << " Reconnect held off while the port is switched";
                        continue;
                    }
                    if (lastReconnectSucceeded)
                    {
                        m_lightCurtainOK = true;
                        LC_LOG("Lightcurtain", DEBUG) << " Ping OK";
                    }
                    else
                    {
                        LC_LOG("Lightcurtain", DEBUG) << " Ping failed since reconnect failed";
                    }
                    // Reset only after a reconnect attempt has run; a held-off cycle keeps it set
                    // for the next one.
                    failedPingsExceeded = false;
                }
            }
            catch (const boost::thread_interrupted&)
            {
                // Rethrown so the outer handler ends the thread; any other exception is logged and
                // the loop goes on.
                throw;
            }
            catch (const std::exception& e)
            {
                LC_LOG("LightCurtain", ERROR) << " Unexpected exception caught in ping thread: " << e.what();
            }
            catch (...)
            {
                LC_LOG("LightCurtain", ERROR) << " Unexpected exception caught in ping thread";
            }
        }
    }
    catch (const boost::thread_interrupted&)
    {
        LC_LOG("Lightcurtain", DEBUG) << " ping thread interrupted";
    }
    catch (...)
    {
        LC_LOG("Lightcurtain", ERROR) << " Unexpected exception caught in ping thread, supervision ends";
    }
}

// Sets the stop flag first, so running pauses abort and a start-up still queued skips its work. It
// then waits for a pending start-up, so no ping thread can appear after the handle is taken.
void LightCurtainController::stop()
{
    try
    {
        m_stopRequested = true;
        LC_LOG("Lightcurtain", DEBUG) << " interrupt ping thread";
        boost::thread thread;
        {
            std::unique_lock<std::mutex> lock(m_threadMutex);
            m_startupDone.wait(lock, [this] { return !m_startupPending; });
            thread.swap(m_pingThread);
        }
        if (thread.joinable())
        {
            thread.interrupt();
            thread.join();
        }
        closeConnection();
        // Only the controller's own list is cleared; the parser keeps its observers.
        m_observers.clear();
    }
    catch (const std::exception& e)
    {
        LC_LOG("IoController", ERROR) << " Unexpected exception caught in LightCurtainController stop " << e.what();
    }
    catch (...)
    {
        LC_LOG("IoController", ERROR) << " Unexpected exception caught in LightCurtainController stop ";
    }
}

// Called from the link with bytes of which only the first count are data; m_dataMutex serialises
// calls.
void LightCurtainController::dataHandler(std::vector<uint8_t> bytes, uint32_t count)
{
    try
    {
        std::lock_guard<std::mutex> lock(m_dataMutex);
        // While the idle-status flag is set, any data counts as an answer, so pings succeed and
        // the ping thread goes on to reconnect.
        if (m_parser.unexpectedIdleStatusReceived())
        {
            // Not interpreted until a reconnect has re-armed the parser.
            m_answerReceived = true;
            m_lightCurtainOK = false;
            return;
        }
        m_parser.add(bytes, count);
        while (true)
        {
            // A result of 0 marks a complete answer, 1 ends the loop, and any other value parses
            // again.
            const int32_t result = m_parser.parse();
            if (result == 0)
            {
                m_answerReceived = true;
            }
            else if (result == 1)
            {
                break;
            }
        }
    }
    catch (const std::exception& e)
    {
        LC_LOG("LightCurtain", ERROR) << " Unexpected exception caught in dataHandler: " << e.what();
    }
}

// The observer goes to the parser, which notifies it, and to the list that is handed to the
// simulated link.
void LightCurtainController::addLightCurtainObserver(LightCurtainObserverInterface* observer)
{
    m_parser.addObserver(observer);
    m_observers.push_back(observer);
}

void LightCurtainController::removeAllLightCurtainObservers()
{
    // Only the parser's observers are removed; m_observers keeps them.
    m_parser.removeAllObservers();
}

std::string LightCurtainController::getPortName()
{
    // Without a link the port name is empty.
    if (!m_connection)
    {
        logNoLink("LightCurtain");
        return std::string();
    }
    return m_connection->getPortName();
}

bool LightCurtainController::getPortOpen()
{
    if (!m_connection)
    {
        logNoLink("LightCurtain");
        return false;
    }
    return m_connection->isOpen();
}

} // namespace sco
} // namespace zarn
