/*
 * Builds and starts the exit line's state machine once the control boards have reported every
 * initial sensor state and the machine configuration. init checks the interfaces and starts a
 * thread running the io_service. Reports come in through the observer and are kept under m_lock,
 * and the report that completes the set posts initalSettingsReceived to that thread. It creates a
 * dual- or single-line machine from exitBeltType, inits it, hands it to the controller and the
 * observer, and replays the stored sensor states. It then arms a timer whose handler starts the
 * line. stop clears the interfaces, marks the module stopping, stops the line, cancels the timer
 * on the io thread and joins it; m_lineMutex keeps stop from overlapping initiation or start.
 */
#include "LibExitLogic/Source/ExitLogic.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include <boost/asio/post.hpp>

#include "LibExitLogic/Source/StateMachine/DualLineStateMachineImplementation.h"
#include "LibExitLogic/Source/StateMachine/SingleLineStateMachineImplementation.h"
#include "LibInterfaces/Source/NullScoStatisticsInterface.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {

// Delegates with default Options.
ExitLogic::ExitLogic() : ExitLogic(Options()) {}

ExitLogic::ExitLogic(const Options& options)
    : m_options(options)
    , m_controlBoard(nullptr)
    , m_configurationInterface(nullptr)
    , m_statistics(nullptr)
    , m_ownsStatistics(false)
    , m_initialising(true)
    , m_startupTimer(m_ioService)
    , m_controlBoardObserver(this)
    , m_stopping(false)
    , m_stopped(false)
{
}

// stop joins the io thread, so no posted handler or timer callback can run on a half-destroyed
// module. Exceptions are swallowed, because a destructor must not throw.
ExitLogic::~ExitLogic()
{
    try
    {
        SCO_LOG("ExitLogic", DEBUG) << "Destructor";
        if (!m_stopped)
        {
            stop();
        }
        // The controller and the observer are detached before the line is destroyed, so neither is
        // left holding a pointer to a deleted line.
        m_controller.setStateMachineInterface(nullptr);
        m_controlBoardObserver.setStateMachineInterface(nullptr);
        m_line.reset();
    }
    catch (...)
    {
    }
    // Set only when init created the null statistics object; a caller's object is not deleted
    // here.
    if (m_ownsStatistics)
    {
        delete m_statistics;
    }
}

const std::string& ExitLogic::name()
{
    static const std::string moduleName("ExitLogic");
    return moduleName;
}

const std::string& ExitLogic::getName() const
{
    return name();
}

bool ExitLogic::init()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Observers that stop has nulled fail this check too. The m_stopped test keeps a stopped
        // module from starting again.
        const bool missingObserver =
            std::find(m_observers.begin(), m_observers.end(), nullptr) != m_observers.end();
        if (missingObserver || m_controlBoard == nullptr || m_configurationInterface == nullptr || m_stopped)
        {
            SCO_LOG("ExitLogic", ERROR) << "Interfaces not correctly initialized";
            return false;
        }
        if (m_statistics == nullptr)
        {
            m_statistics = new NullScoStatisticsInterface();
            m_ownsStatistics = true;
        }
    }
    // A second init returns true without starting a second thread.
    if (m_ioThread.joinable())
    {
        return true;
    }
    SCO_LOG("ExitLogic", TRACE) << "Initializing, start IO Service and wait for sensor status......";
    // The work object keeps run() from returning while the queue is empty; run() returns only
    // after stop resets it.
    m_work.reset(new boost::asio::io_service::work(m_ioService));
    m_ioThread = boost::thread([this] { ioThread(); });
    return true;
}

// Nothing to do here; the line is started by the start-up timer once initiation has finished.
void ExitLogic::start() {}

void ExitLogic::ioThread()
{
    SCO_LOG("ExitLogic", TRACE) << "IO service thread started";
    // An exception thrown out of a handler is logged and run() is entered again, so one failing
    // handler does not end the thread. The loop ends when run() returns or the thread is
    // interrupted.
    for (;;)
    {
        try
        {
            m_ioService.run();
            break;
        }
        catch (const boost::thread_interrupted&)
        {
            break;
        }
        catch (const std::exception& e)
        {
            SCO_LOG("ExitLogic", ERROR) << "Unexpected exception caught in ExitLogic thread: " << e.what();
        }
        catch (...)
        {
            SCO_LOG("ExitLogic", ERROR) << "Unexpected exception caught in ExitLogic thread: unknown";
        }
    }
    SCO_LOG("ExitLogic", TRACE) << "ExitLogic thread was stopped";
}

void ExitLogic::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Cleared so that the state machine init cannot be handed them once stop has begun.
        m_controlBoard = nullptr;
        m_configurationInterface = nullptr;
        std::fill(m_observers.begin(), m_observers.end(), nullptr);
    }
    {
        std::lock_guard<std::mutex> lock(m_stopMutex);
        // Set before the line mutex is taken, so an initiation still waiting for that mutex sees
        // it and returns.
        m_stopping = true;
    }
    try
    {
        {
            // Holding the line mutex makes stop wait for an initiation or startLine that is
            // already running.
            std::lock_guard<std::mutex> lock(m_lineMutex);
            if (m_line)
            {
                m_line->stop();
            }
        }
        SCO_LOG("ExitLogic", TRACE) << "Stopping IO Service";
        // The receipt writes requested so far still run; a pending
        // initiation finds the module stopping and does nothing, and the
        // start-up wait ends without a start.
        boost::asio::post(m_ioService, [this] { m_startupTimer.cancel(); });
        m_work.reset();
        SCO_LOG("ExitLogic", TRACE) << "Stopping IO: work-reset() finished";
        if (m_ioThread.joinable())
        {
            m_ioThread.join();
        }
        SCO_LOG("ExitLogic", TRACE) << "Stopping IO: m_ioThread.join() finished";
    }
    catch (const std::exception& e)
    {
        SCO_LOG("ExitLogic", ERROR) << "Unexpected exception caught in ExitLogic stop: " << e.what();
    }
    // Set even after an exception, so the destructor does not call stop a second time.
    m_stopped = true;
    SCO_LOG("ExitLogic", TRACE) << "IO Service stopped";
}

ExitLogicControlInterface* ExitLogic::getExitLogicControlInterface()
{
    return &m_controller;
}

void ExitLogic::setControlBoardControlInterface(ControlBoardControlInterface* controlBoard)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_controlBoard = controlBoard;
}

ControlBoardObserverInterface* ExitLogic::getControlBoardObserverInterface()
{
    return &m_controlBoardObserver;
}

// A null observer is accepted here but makes init fail.
void ExitLogic::addExitLogicObserver(ExitLogicObserverInterface* observer)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_observers.push_back(observer);
}

void ExitLogic::setConfigurationInterface(ConfigurationInterface* configuration)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_configurationInterface = configuration;
}

void ExitLogic::setScoStatisticsInterface(ScoStatisticsInterface* statistics)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_statistics = statistics;
}

// Requires a reported state for every id from SI_exit_bottom_1_belt_begin through
// SI_divider_arm_left. If any one id in that range is missing, the result is false. Called with
// m_lock held.
bool ExitLogic::validateInitialSensorValues()
{
    for (int sensor = ControlBoardTypes::SI_exit_bottom_1_belt_begin; sensor <= ControlBoardTypes::SI_divider_arm_left;
         ++sensor)
    {
        if (m_initialSensorStates.count(static_cast<ControlBoardTypes::SensorIdType>(sensor)) == 0)
        {
            return false;
        }
    }
    return true;
}

// m_initialising is cleared before posting, under m_lock held by the caller. Later configurations
// are then ignored, and further sensor reports cannot post a second initiation.
void ExitLogic::postInitiation()
{
    m_initialising = false;
    boost::asio::post(m_ioService, [this] { initalSettingsReceived(); });
}

void ExitLogic::notifySensorState(const ControlBoardTypes::SensorIdType& sensor,
                                  const ControlBoardTypes::SensorStateType& state)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_line)
    {
        // The line took over while this report was on its way.
        m_line->notifySensorState(sensor, state);
        return;
    }
    // A repeated report for the same sensor overwrites the earlier one, so the line is later given
    // the latest state of each sensor.
    m_initialSensorStates[sensor] = state;
    // Posts only when the set is complete, initiation has not been posted yet, and a configuration
    // is present. Otherwise the configuration's arrival posts it.
    if (validateInitialSensorValues() && m_initialising)
    {
        if (m_machineConfiguration)
        {
            SCO_LOG("ExitLogic", DEBUG) << "Initial sensor values and machine configuration have been received, post "
                                           "work for initiation of stateMachine";
            postInitiation();
        }
        else
        {
            SCO_LOG("ExitLogic", DEBUG) << "Initial sensor values received but not machine configuration, wait for "
                                           "machine configuration to start initiation of stateMachine";
        }
    }
}

void ExitLogic::handleMachineConfiguration(const ControlBoardTypes::MachineConfiguration& configuration)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Only the first configuration counts, and none is taken once initiation has been posted.
    if (m_machineConfiguration || !m_initialising)
    {
        SCO_LOG("ExitLogic", DEBUG)
            << "Machine configuration received after initiation sequence have been started, ignore configuration";
        return;
    }
    m_machineConfiguration = std::make_shared<ControlBoardTypes::MachineConfiguration>(configuration);
    if (validateInitialSensorValues())
    {
        SCO_LOG("ExitLogic", DEBUG) << "Initial machine configuration and initial sensor values have been received, "
                                       "post work for initiation of stateMachine";
        postInitiation();
    }
    else
    {
        SCO_LOG("ExitLogic", DEBUG) << "Initial machine configuration received but not sensor values, wait for "
                                       "sensor values to start initiation of stateMachine";
    }
}

void ExitLogic::initalSettingsReceived()
{
    // Held through the line's creation and init, so a concurrent stop waits until the line exists
    // or initiation has given up.
    std::unique_lock<std::mutex> lineLock(m_lineMutex);
    {
        std::lock_guard<std::mutex> lock(m_stopMutex);
        if (m_stopping)
        {
            return;
        }
    }
    ControlBoardTypes::MachineConfiguration machineConfiguration;
    ConfigurationInterface* configuration = nullptr;
    ControlBoardControlInterface* controlBoard = nullptr;
    ScoStatisticsInterface* statistics = nullptr;
    std::vector<ExitLogicObserverInterface*> observers;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_machineConfiguration)
        {
            SCO_LOG("ExitLogic", TRACE) << "Initiation failed since initial machine reportconfiguration not received "
                                           "when calling initialSettingsReceived";
            return;
        }
        machineConfiguration = *m_machineConfiguration;
        configuration = m_configurationInterface;
        controlBoard = m_controlBoard;
        statistics = m_statistics;
        observers = m_observers;
    }

    std::unique_ptr<exitLogic::StateMachineInterface> line;
    switch (machineConfiguration.exitBeltType)
    {
    // Both dual-line belt types get the same dual-line machine.
    case ControlBoardTypes::MachineConfiguration::EB_one_belt_dual_line:
    case ControlBoardTypes::MachineConfiguration::EB_dual_line:
        SCO_LOG("ExitLogic", DEBUG) << "Create statemachine of type 'dual line'";
        line.reset(new exitLogic::DualLineStateMachineImplementation(&m_ioService, m_options.line));
        break;
    case ControlBoardTypes::MachineConfiguration::EB_single_line:
        SCO_LOG("ExitLogic", DEBUG) << "Create statemachine of type 'single line'";
        line.reset(new exitLogic::SingleLineStateMachineImplementation(&m_ioService, m_options.line));
        break;
    default:
        SCO_LOG("ExitLogic", ERROR) << "Exit logic type: " << static_cast<int>(machineConfiguration.exitBeltType)
                                    << " is not supported by ExitLogic module";
        // With m_initialising already cleared, no initiation is posted again, and the module stays
        // without a line.
        return;
    }

    // The line is handed over only once its init has succeeded.
    if (!line->init(configuration, controlBoard, statistics, observers, machineConfiguration))
    {
        SCO_LOG("ExitLogic", ERROR) << "Failed to initialize statemachine!!!";
        return;
    }
    {
        // Handing over and replaying under m_lock means a sensor report either lands in
        // m_initialSensorStates before the replay or finds m_line set and goes straight to the
        // line, so none is lost in between.
        std::lock_guard<std::mutex> lock(m_lock);
        m_line = std::move(line);
        m_controller.setStateMachineInterface(m_line.get());
        m_controlBoardObserver.setStateMachineInterface(m_line.get());
        SCO_LOG("ExitLogic", TRACE) << "Send initial sensor values to state machine";
        for (const auto& entry : m_initialSensorStates)
        {
            m_line->notifySensorState(entry.first, entry.second);
        }
    }
    // Released before arming the timer, because startLine takes the same mutex.
    lineLock.unlock();

    // A timer, not a sleep: the thread writes the receipt records meanwhile.
    SCO_LOG("ExitLogic", TRACE) << "Let State machine react on initial sensor values, sleep 4s";
    // The configured wait is converted to std::chrono through its microsecond count.
    m_startupTimer.expires_after(std::chrono::microseconds(m_options.startupWait.total_microseconds()));
    // The handler runs on the io thread. stop's cancel makes it run with an error instead of
    // waiting out the delay.
    m_startupTimer.async_wait([this](const boost::system::error_code& error) { startLine(error); });
}

void ExitLogic::startLine(const boost::system::error_code& error)
{
    // Set when stop cancelled the timer; the line is then not started.
    if (error)
    {
        return;
    }
    std::lock_guard<std::mutex> lineLock(m_lineMutex);
    bool stopping = false;
    {
        std::lock_guard<std::mutex> lock(m_stopMutex);
        stopping = m_stopping;
    }
    // A stop waits for the line mutex, so it comes after this start.
    if (!stopping && m_line)
    {
        // m_line is null only if stop or the destructor has reset it meanwhile.
        m_line->start();
    }
}

} // namespace sco
} // namespace zarn
