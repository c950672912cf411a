/*
 * Implements the line behaviour shared by the exit line variants. init stores the collaborators
 * under the line's gate and hands over to the derived initLine; shutdown marks the gate stopped,
 * drops the observers and ends the belt manager and the scheduler. Belt manager work reaches the
 * line through lineEntry, which enters the gate and skips the work once the line is stopped. A
 * stop generation, raised by each exit stop, lets a caller check whether a run it prepared is
 * still allowed. Session reports to observers and statistics run only after the gate is left.
 */
#include "LibExitLogic/Source/StateMachine/LineStateMachineBase.h"

#include <exception>

#include "LibExitLogic/Source/ExitLogicObserverInterface.h"
#include "LibExitLogic/Source/StateMachine/ReceiptManager.h"
#include "LibExitLogic/Source/StateMachine/StateMachineEvents.h"
#include "LibInterfaces/Source/ScoStatisticsInterface.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace exitLogic {

LineStateMachineBase::LineStateMachineBase(boost::asio::io_service* ioService, const LineOptions& options)
    : m_options(options)
    , m_configuration(nullptr)
    , m_scheduler(new BeltScheduler(options.threadedScheduler))
    , m_topMachine(-1)
    , m_controlBoard(nullptr)
    , m_statistics(nullptr)
    , m_occupied(true)
    , m_startupPending(true)
    , m_ioService(ioService)
    , m_initialized(false)
    , m_stopGeneration(0)
    , m_exitStopped(false)
{
}

LineStateMachineBase::~LineStateMachineBase() {}

bool LineStateMachineBase::init(ConfigurationInterface* configuration, ControlBoardControlInterface* controlBoard,
                                ScoStatisticsInterface* statistics, std::vector<ExitLogicObserverInterface*> observers,
                                ControlBoardTypes::MachineConfiguration machineConfiguration)
{
    // Not under the line's lock: the observer lock always comes first.
    m_gate.setObservers(observers);
    LineGate::Entry entry(m_gate);
    // A second init, or an init after stop, changes nothing and returns false.
    if (m_gate.stopped() || m_initialized)
    {
        return false;
    }
    m_configuration = configuration;
    m_controlBoard = controlBoard;
    m_statistics = statistics;
    m_machineConfiguration = machineConfiguration;
    return initLine(configuration, controlBoard, machineConfiguration);
}

bool LineStateMachineBase::usable() const
{
    return m_initialized && !m_gate.stopped();
}

void LineStateMachineBase::queue(int machine, const BeltScheduler::EventPtr& event)
{
    // A negative machine, such as the -1 that m_topMachine starts with, drops the event.
    if (machine >= 0)
    {
        m_scheduler->queue(machine, event);
    }
}

void LineStateMachineBase::stop()
{
    shutdown();
}

void LineStateMachineBase::shutdown()
{
    // Marking the gate stopped first makes every later lineEntry skip its work before the belt
    // manager and the scheduler are torn down; forgetObservers then waits for any report in
    // progress.
    m_gate.setStopped();
    m_gate.forgetObservers();
    shutdownBeltManager();
    m_scheduler->shutdown();
}

BeltScheduler::EventPtr LineStateMachineBase::sensorEvent(const ControlBoardTypes::SensorIdType& sensor,
                                                          const ControlBoardTypes::SensorStateType& state)
{
    // Any state other than SS_on, not only an off state, gives a SensorOffEvent.
    if (state == ControlBoardTypes::SS_on)
    {
        SCO_LOG("ExitLogic", DEBUG) << "Queue SensorOnEvent";
        return BeltScheduler::EventPtr(new SensorOnEvent(sensor));
    }
    SCO_LOG("ExitLogic", DEBUG) << "Queue SensorOffEvent";
    return BeltScheduler::EventPtr(new SensorOffEvent(sensor));
}

void LineStateMachineBase::shutdownInDestructor(const char* className)
{
    SCO_LOG("ExitLogic", DEBUG) << "Destructor";
    try
    {
        shutdown();
    }
    catch (const std::exception& e)
    {
        SCO_LOG("ExitLogic", ERROR) << "Unexpected exception caught in " << className << " destructor " << e.what();
    }
    SCO_LOG("ExitLogic", DEBUG) << "Destructor finished";
}

void LineStateMachineBase::reportSessionExitBelt(ExitLogicTypes::BeltType type, const std::string& customerId,
                                                 const std::string& receiptId)
{
    m_gate.notifyObservers([type, customerId, receiptId](ExitLogicObserverInterface* observer) {
        observer->sessionExitBelt(type, customerId, receiptId);
    });
    // Copied so that the deferred call uses the statistics pointer held at the time of the report;
    // it runs after the gate is left.
    ScoStatisticsInterface* statistics = m_statistics;
    m_gate.defer([statistics, type, customerId, receiptId] {
        if (statistics != nullptr)
        {
            statistics->sessionExitBelt(type, customerId, receiptId);
        }
    });
}

BeltManagerBase::LineEntry LineStateMachineBase::lineEntry()
{
    return [this](const std::function<void()>& work) {
        // A nested entry: when called from inside the line it only deepens the count, so deferred
        // reports still wait for the outermost exit.
        LineGate::Entry inner(m_gate);
        if (!m_gate.stopped())
        {
            work();
        }
    };
}

void LineStateMachineBase::endSessionOnEmptyBelts(BeltManagerBase& beltManager)
{
    std::vector<BeltNameType> emptyBelts;
    // The empty belts are gathered first so that the receipt manager can erase their sessions
    // rather than close them.
    beltManager.getEmptyBelts(emptyBelts);
    m_receiptManager->onEndSession(emptyBelts);
}

StopGeneration LineStateMachineBase::stopGeneration()
{
    LineGate::Entry entry(m_gate);
    return m_stopGeneration;
}

bool LineStateMachineBase::isRunAllowed(StopGeneration generation)
{
    LineGate::Entry entry(m_gate);
    // A generation taken before a stop fails here even after the stop is lifted: taken at 4, a
    // stop raises it to 5, so isRunAllowed(4) stays false.
    return !m_exitStopped && generation == m_stopGeneration;
}

void LineStateMachineBase::markExitStopped()
{
    m_exitStopped = true;
    ++m_stopGeneration;
}

void LineStateMachineBase::clearExitStopped()
{
    m_exitStopped = false;
}

bool LineStateMachineBase::ignoredWhileStopped(const char* run, BeltNameType belt)
{
    // Logged only while stopped; the return value tells the caller to drop the run.
    if (m_exitStopped)
    {
        SCO_LOG("ExitLogic", DEBUG) << run << " of belt " << beltDisplayName(belt)
                                    << " ignored since the exit is stopped";
    }
    return m_exitStopped;
}

void LineStateMachineBase::runPendingEvents()
{
    m_scheduler->runPending();
}

// Default no-ops for a derived line to override.
void LineStateMachineBase::articleHandled() {}

void LineStateMachineBase::error() {}

void LineStateMachineBase::autoResume() {}

void LineStateMachineBase::reportBeltIdle(int, bool) {}

} // namespace exitLogic
} // namespace sco
} // namespace zarn
