/*
 * Runs one exit line of two pack belts, each driven by its own scheduler machine. A
 * SingleLineBeltManager decides whether the belts co-operate, and a ReceiptManager remembers which
 * receipt each belt holds. initLine builds the managers and the machine indices that the other
 * methods use. Public entry points take a LineGate::Entry, return early unless usable(), and turn
 * calls into events queued to one or both machines. The belt manager calls back through
 * notifyBeltMode, notifyInternalRunExit, notifyFull and notifyTransfer, and session start picks
 * TOP or TOP_AND_BOTTOM from the receipt records and belt emptiness.
 */
#include "LibExitLogic/Source/StateMachine/SingleLineStateMachineImplementation.h"

#include "LibControlBoard/Source/ControlBoardControlInterface.h"
#include "LibExitLogic/Source/ExitLogicObserverInterface.h"
#include "LibExitLogic/Source/StateMachine/LineSettings.h"
#include "LibExitLogic/Source/StateMachine/ReceiptManager.h"
#include "LibExitLogic/Source/StateMachine/SingleLineBeltManager.h"
#include "LibExitLogic/Source/StateMachine/StateMachineEvents.h"
#include "LibLogger/Source/LogText.h"
#include "LibLogger/Source/Logger.h"
#include "LibUtilities/Source/GenerateUuid.h"

namespace zarn {
namespace sco {
namespace exitLogic {

namespace {

typedef BeltScheduler::EventPtr EventPtr;

} // namespace

SingleLineStateMachineImplementation::SingleLineStateMachineImplementation(boost::asio::io_service* ioService,
                                                                           const LineOptions& options)
    : LineStateMachineBase(ioService, options)
    , m_bottomMachine(-1)
{
}

SingleLineStateMachineImplementation::~SingleLineStateMachineImplementation()
{
    shutdownInDestructor("SingleLineStateMachineImplementation");
}

std::string SingleLineStateMachineImplementation::beltNameToString(BeltNameType belt)
{
    return beltDisplayName(belt);
}

int SingleLineStateMachineImplementation::machineOf(BeltNameType belt) const
{
    // Any value other than BELT_TOP maps to the bottom machine.
    return belt == BELT_TOP ? m_topMachine : m_bottomMachine;
}

BeltHardwareConfig SingleLineStateMachineImplementation::beltTimes(BeltNameType belt,
                                                                   ControlBoardTypes::BeltIdType boardBelt,
                                                                   ControlBoardTypes::SensorIdType sensor1,
                                                                   ControlBoardTypes::SensorIdType sensor2, int fullSec)
{
    // Belt length falls back to 7500 ms and is bounded by kMaxBeltLengthMs; the partial and sync
    // runs are fractions of the extended length computed below.
    const int lengthMs =
        readPositiveSetting(m_configuration, "SINGLE_LINE_PACK_BELT_LENGTH_MS", 7500, kMaxBeltLengthMs);
    const int emptySec = readPositiveSetting(m_configuration, "PACK_BELT_EMPTY_TIMEOUT_SEC", 8);
    const double partialRatio = readPositiveSetting(m_configuration, "SINGLE_LINE_PACK_BELT_PARTIAL_RUN_RATIO", 0.3);
    const double syncRatio = readPositiveSetting(m_configuration, "SINGLE_LINE_PACK_BELT_SYNC_RUN_RATIO", 0.75);
    const uint16_t speed = SingleLineBeltManager::getBeltSpeedMMS(belt);
    // The additional length is shared between the two belts.
    const int halfLength = m_machineConfiguration.additionalExitBeltLength / 2;
    // Example: additionalExitBeltLength 400 mm at 200 mm/s gives a half of 200 mm and 1.0 s extra.
    // A 7500 ms belt becomes 8500 ms, partial is 0.3 × 8500 = 2550 ms and sync is 0.75 × 8500 =
    // 6375 ms. An odd length loses 1 mm in the integer halving.
    const float extraSeconds = static_cast<float>(halfLength) / static_cast<float>(speed);
    SCO_LOG("ExitLogic", DEBUG) << "Adding: " << extraSeconds
                                << (belt == BELT_TOP ? " seconds to top belt timers to cover for additional belt length: "
                                                     : " seconds to bottom belt timers to cover for additional belt length: ")
                                << halfLength << "mm at a speed of: " << speed << "mm/s";
    const long beltLengthMs = lengthMs + static_cast<long>(extraSeconds * 1000);
    // Adding 0.5 before truncation rounds the extra time to the nearest whole second, so the 8 s
    // default becomes 9 s in the example above; the full timeout gets no extra time.
    const long emptyTimeoutSec = emptySec + static_cast<long>(extraSeconds + 0.5);
    const long partialMs = static_cast<long>(partialRatio * static_cast<double>(beltLengthMs));
    const long syncMs = static_cast<long>(syncRatio * static_cast<double>(beltLengthMs));
    // The third sensor slot is unused for these belts and filled with -1 cast to the sensor type.
    const ControlBoardTypes::SensorIdType none = static_cast<ControlBoardTypes::SensorIdType>(-1);
    return BeltHardwareConfig{boardBelt,
                              sensor1,
                              sensor2,
                              none,
                              boost::posix_time::milliseconds(beltLengthMs),
                              boost::posix_time::seconds(fullSec),
                              boost::posix_time::seconds(emptyTimeoutSec),
                              boost::posix_time::milliseconds(partialMs),
                              boost::posix_time::milliseconds(syncMs),
                              belt};
}

bool SingleLineStateMachineImplementation::initLine(ConfigurationInterface* configuration,
                                                    ControlBoardControlInterface* controlBoard,
                                                    ControlBoardTypes::MachineConfiguration)
{
    // The belt manager gets this object as its observer, so its mode, run, full and transfer
    // callbacks come back into this class.
    m_beltManager = std::make_shared<SingleLineBeltManager>(
        static_cast<BeltManagerObserverInterface*>(this), controlBoard,
        lineEntry(),
        m_options.switchPause);

    std::map<BeltNameType, std::string> files;
    files[BELT_TOP] = "/packBeltTopReceiptMemory.txt";
    files[BELT_BOTTOM] = "/packBeltBottomReceiptMemory.txt";
    // One memory file per belt; init loads both before restoreCoOperationMode reads them.
    m_receiptManager = std::make_shared<ReceiptManager>(m_ioService, files);
    m_receiptManager->init();

    // Observers first hear that the line is free; validateOccupied reports the real state later.
    m_gate.notifyObservers([](ExitLogicObserverInterface* observer) { observer->occupied(false); });

    // fullSec comes from the configuration argument, while beltTimes reads the other times from
    // m_configuration. The bottom machine is added before the top one.
    const int fullSec = readPositiveSetting(configuration, "PACK_BELT_FULL_TIMEOUT_SEC", 3);
    const BeltHardwareConfig bottom =
        beltTimes(BELT_BOTTOM, ControlBoardTypes::BI_customer_pack_belt_1, ControlBoardTypes::SI_exit_bottom_1_belt_begin,
                  ControlBoardTypes::SI_exit_bottom_1_belt_end, fullSec);
    m_bottomMachine = m_scheduler->addMachine(this, bottom, m_options.clock);
    SCO_LOG("ExitLogic", DEBUG) << "BELT_BOTTOM: packBeltLengthMs: " << bottom.beltLength.total_milliseconds()
                                << "ms, packBeltEmptyTimeoutSec: " << bottom.beltEmptyTimeout.total_seconds() << "s";
    const BeltHardwareConfig top =
        beltTimes(BELT_TOP, ControlBoardTypes::BI_exit_belt_separator, ControlBoardTypes::SI_exit_bottom_2_belt_begin,
                  ControlBoardTypes::SI_exit_bottom_2_belt_end, fullSec);
    m_topMachine = m_scheduler->addMachine(this, top, m_options.clock);
    SCO_LOG("ExitLogic", DEBUG) << "BELT_TOP: packBeltLengthMs: " << top.beltLength.total_milliseconds()
                                << "ms, packBeltEmptyTimeoutSec: " << top.beltEmptyTimeout.total_seconds() << "s";
    // The scheduler is started and m_initialized set before restoreCoOperationMode, because
    // setting the mode calls back into notifyBeltMode, which queues events to the machines just
    // added.
    m_scheduler->start();
    m_initialized = true;

    restoreCoOperationMode();
    m_beltManager->start();
    SCO_LOG("ExitLogic", TRACE) << "Initialized";
    return true;
}

void SingleLineStateMachineImplementation::restoreCoOperationMode()
{
    const bool topSession = m_receiptManager->hasSession(BELT_TOP);
    const bool bottomSession = m_receiptManager->hasSession(BELT_BOTTOM);
    // DUAL applies when the bottom belt has no session, or when both belts have one for the same
    // receipt; the top record is then copied onto the bottom. For example, top OPEN with receipt A
    // and bottom OPEN with receipt B selects SINGLE, as does a bottom session with no top session.
    if (!bottomSession || (topSession && m_receiptManager->isSameReceipt(BELT_TOP, BELT_BOTTOM)))
    {
        m_receiptManager->copyReceipt(BELT_TOP, BELT_BOTTOM);
        SCO_LOG("ExitLogic", INFO) << "Belt Co-operation mode DUAL selected from stored receipt info";
        m_beltManager->setCoOperationMode(DUAL);
    }
    else
    {
        SCO_LOG("ExitLogic", INFO) << "Belt Co-operation mode SINGLE selected from stored receipt info";
        m_beltManager->setCoOperationMode(SINGLE);
    }
}

void SingleLineStateMachineImplementation::start()
{
    LineGate::Entry entry(m_gate);
    if (!usable())
    {
        return;
    }
    // Occupancy is reported before the machines get StartupDoneEvent, and one event object is
    // queued to both.
    validateOccupied();
    SCO_LOG("ExitLogic", TRACE) << "Send StartupDoneEvent to stateMachines";
    const EventPtr event(new StartupDoneEvent());
    queue(m_topMachine, event);
    queue(m_bottomMachine, event);
}

void SingleLineStateMachineImplementation::shutdownBeltManager()
{
    if (m_beltManager)
    {
        m_beltManager->shutdown();
    }
}

bool SingleLineStateMachineImplementation::runExit()
{
    LineGate::Entry entry(m_gate);
    if (!usable())
    {
        return false;
    }
    // Also when start-up is not done yet: the flow wants the belts to run.
    clearExitStopped();
    return runExitLocked();
}

bool SingleLineStateMachineImplementation::runExitLocked()
{
    SCO_LOG("ExitLogic", DEBUG) << "runExit called";
    // Until startupDone, run requests are dropped and return false; startupDone calls this itself
    // once start-up ends.
    if (m_startupPending)
    {
        SCO_LOG("ExitLogic", DEBUG) << "runExit ignored since we haven't started yet";
        return false;
    }
    // Top gets a direct run and bottom a delayed one; both carry the current stop generation.
    queue(m_topMachine, EventPtr(new RunExitEvent(m_stopGeneration)));
    queue(m_bottomMachine, EventPtr(new DelayedRunExitEvent(m_stopGeneration)));
    return true;
}

bool SingleLineStateMachineImplementation::stopExit()
{
    LineGate::Entry entry(m_gate);
    if (!usable())
    {
        return false;
    }
    SCO_LOG("ExitLogic", DEBUG) << "stopExit called";
    markExitStopped();
    const EventPtr event(new StopExitEvent());
    // Stop reaches the bottom machine first, the reverse of runExitLocked's order.
    queue(m_bottomMachine, event);
    queue(m_topMachine, event);
    return true;
}

void SingleLineStateMachineImplementation::notifySensorState(const ControlBoardTypes::SensorIdType& sensor,
                                                             const ControlBoardTypes::SensorStateType& state)
{
    LineGate::Entry entry(m_gate);
    if (!usable())
    {
        return;
    }
    // Each sensor change becomes one event queued to both machines.
    const EventPtr event = sensorEvent(sensor, state);
    queue(m_bottomMachine, event);
    queue(m_topMachine, event);
}

bool SingleLineStateMachineImplementation::isOkToStartSession(const std::string& receiptId)
{
    LineGate::Entry entry(m_gate);
    if (!usable())
    {
        return false;
    }
    // Checks run in order: a non-empty receipt id matching the top belt's open session, then an
    // open but empty top belt, then the occupied flag, which validateOccupied derives from the top
    // belt alone. For example, an empty receipt id skips the first check.
    if (!receiptId.empty() && m_receiptManager->isReceiptUsedInOpenSession(BELT_TOP, receiptId))
    {
        SCO_LOG("ExitLogic", TRACE) << "It's ok to start session since incoming receiptID: " << peerLogText(receiptId)
                                    << " matches top pack belts current receipt IDs with OPEN session.";
        return true;
    }
    if (m_receiptManager->isOpen(BELT_TOP) && m_beltManager->isEmpty(BELT_TOP))
    {
        SCO_LOG("ExitLogic", TRACE) << "It's ok to start session since top belt is OPEN but empty";
        return true;
    }
    if (m_occupied)
    {
        SCO_LOG("ExitLogic", TRACE) << "It's NOT OK to start session since occupied";
        return false;
    }
    SCO_LOG("ExitLogic", TRACE) << "It's OK to start session since NOT occupied";
    return true;
}

void SingleLineStateMachineImplementation::startSession(const std::string& receiptId)
{
    LineGate::Entry entry(m_gate);
    if (!usable())
    {
        return;
    }
    bool report = true;
    std::string customerId;
    ExitLogicTypes::BeltType type = ExitLogicTypes::TOP;
    // A receipt already in the top belt's open session resumes with its stored customer id; no
    // record or co-operation mode is changed.
    if (m_receiptManager->isReceiptUsedInOpenSession(BELT_TOP, receiptId))
    {
        customerId = m_receiptManager->getCustomerId(BELT_TOP);
        if (m_beltManager->isBeltsCoOperating())
        {
            SCO_LOG("ExitLogic", TRACE)
                << "Start session, receipt match on already open session. Use Top and Bottom belt with receipt ID: "
                << peerLogText(receiptId);
            type = ExitLogicTypes::TOP_AND_BOTTOM;
        }
        else
        {
            SCO_LOG("ExitLogic", TRACE)
                << "Start session, receipt match on already open session. Use Top belt with receipt ID: "
                << peerLogText(receiptId);
            type = ExitLogicTypes::TOP;
        }
    }
    else
    {
        // Otherwise a new customer id is made, and the bottom belt joins only if it is free. With
        // the top belt open, it only has to be empty; with the top belt not open, its record must
        // also not be open.
        const bool topOpen = m_receiptManager->isOpen(BELT_TOP);
        const bool topEmpty = m_beltManager->isEmpty(BELT_TOP);
        if (topOpen && topEmpty)
        {
            customerId = generateUuid();
            if (m_beltManager->isEmpty(BELT_BOTTOM))
            {
                SCO_LOG("ExitLogic", TRACE) << "Start session on Top and Bottom belt, receipts has OPEN session but "
                                               "belts are empty. Receipt ID: "
                                            << peerLogText(receiptId);
                // The record writes are posted, so a query made right after may still see the old
                // record.
                m_receiptManager->onStartSession(BELT_TOP, receiptId, customerId);
                m_receiptManager->onStartSession(BELT_BOTTOM, receiptId, customerId);
                m_beltManager->setCoOperationMode(DUAL);
                type = ExitLogicTypes::TOP_AND_BOTTOM;
            }
            else
            {
                SCO_LOG("ExitLogic", TRACE)
                    << "Start session on Top belt, receipt has OPEN session but belt isempty. Receipt ID: "
                    << peerLogText(receiptId);
                m_receiptManager->onStartSession(BELT_TOP, receiptId, customerId);
                m_beltManager->setCoOperationMode(SINGLE);
                type = ExitLogicTypes::TOP;
            }
        }
        else if (!topOpen && topEmpty)
        {
            customerId = generateUuid();
            if (m_beltManager->isEmpty(BELT_BOTTOM) && !m_receiptManager->isOpen(BELT_BOTTOM))
            {
                SCO_LOG("ExitLogic", TRACE)
                    << "Start session on Top and Bottom belt with receipt ID: " << peerLogText(receiptId);
                m_receiptManager->onStartSession(BELT_TOP, receiptId, customerId);
                m_receiptManager->onStartSession(BELT_BOTTOM, receiptId, customerId);
                m_beltManager->setCoOperationMode(DUAL);
                type = ExitLogicTypes::TOP_AND_BOTTOM;
            }
            else
            {
                SCO_LOG("ExitLogic", TRACE) << "Start session on Top belt with receipt ID: " << peerLogText(receiptId);
                m_receiptManager->onStartSession(BELT_TOP, receiptId, customerId);
                m_beltManager->setCoOperationMode(SINGLE);
                type = ExitLogicTypes::TOP;
            }
        }
        else
        {
            // The top belt is not empty and holds another receipt: nothing is recorded or
            // reported, but occupancy is still refreshed.
            SCO_LOG("ExitLogic", ERROR) << "Failed to Start session with receipt ID: " << peerLogText(receiptId);
            report = false;
        }
    }
    validateOccupied();
    if (report)
    {
        reportSessionExitBelt(type, customerId, receiptId);
    }
}

void SingleLineStateMachineImplementation::endSession(bool)
{
    LineGate::Entry entry(m_gate);
    if (!usable())
    {
        return;
    }
    // The flag argument is ignored; ending is left to endSessionOnEmptyBelts with the belt
    // manager.
    endSessionOnEmptyBelts(*m_beltManager);
    validateOccupied();
}

bool SingleLineStateMachineImplementation::switchExitBelt()
{
    // Always refuses; this line never switches exit belts.
    return false;
}

bool SingleLineStateMachineImplementation::getActOnRunExitEvent(BeltNameType belt)
{
    LineGate::Entry entry(m_gate);
    if (!usable())
    {
        return false;
    }
    // The top belt always acts, and so does the bottom belt in DUAL; in SINGLE the bottom belt
    // acts only while its record holds no session.
    if (m_beltManager->isBeltsCoOperating() || belt != BELT_BOTTOM)
    {
        return true;
    }
    return !m_receiptManager->hasSession(BELT_BOTTOM);
}

void SingleLineStateMachineImplementation::notifyBeltStatus(BeltNameType belt, BeltStatusType status)
{
    LineGate::Entry entry(m_gate);
    if (!usable())
    {
        return;
    }
    // The empty belt goes to onEmptyBelt before the belt manager may post a switch back to DUAL.
    // Receipt updates run in request order, so this update lands before that switch's
    // top-to-bottom copy.
    if (status == EMPTY)
    {
        m_receiptManager->onEmptyBelt(belt);
    }
    m_beltManager->notifyBeltStatus(belt, status);
    validateOccupied();
}

void SingleLineStateMachineImplementation::notifyArticleRemoved(BeltNameType belt)
{
    LineGate::Entry entry(m_gate);
    if (!usable())
    {
        return;
    }
    // Passes whether both belts hold the same receipt; the belt manager acts only when they do.
    m_beltManager->notifyArticleRemoved(belt, m_receiptManager->isSameReceipt(BELT_TOP, BELT_BOTTOM));
}

bool SingleLineStateMachineImplementation::startBelt(BeltNameType, ControlBoardTypes::BeltIdType boardBelt)
{
    LineGate::Entry entry(m_gate);
    if (!usable())
    {
        return false;
    }
    // The logical belt is ignored; the caller names the board belt to drive.
    return m_controlBoard->setBeltSpeed(boardBelt, ControlBoardTypes::BS_low, 100);
}

bool SingleLineStateMachineImplementation::stopBelt(BeltNameType, ControlBoardTypes::BeltIdType boardBelt)
{
    LineGate::Entry entry(m_gate);
    if (!usable())
    {
        return false;
    }
    return m_controlBoard->setBeltSpeed(boardBelt, ControlBoardTypes::BS_zero, 100);
}

void SingleLineStateMachineImplementation::startupDone()
{
    LineGate::Entry entry(m_gate);
    if (!usable())
    {
        return;
    }
    // The pending flag is cleared first so that runExitLocked queues the runs instead of dropping
    // them.
    m_startupPending = false;
    runExitLocked();
}

void SingleLineStateMachineImplementation::notifyBeltMode(BeltNameType belt, BeltMode mode)
{
    LineGate::Entry entry(m_gate);
    // Checks only that the gate is not stopped, a looser test than the usable() used by the public
    // calls.
    if (m_gate.stopped())
    {
        return;
    }
    const char* text = belt == BELT_TOP ? "TOP" : "BOTTOM";
    if (mode == ARTICLE)
    {
        SCO_LOG("ExitLogic", DEBUG) << "Queue EnterArticleEvent: " << text;
        queue(machineOf(belt), EventPtr(new EnterArticleEvent()));
    }
    else if (mode == TRANSPORTATION)
    {
        SCO_LOG("ExitLogic", DEBUG) << "Queue EnterTransportEvent: " << text;
        queue(machineOf(belt), EventPtr(new EnterTransportEvent()));
    }
}

void SingleLineStateMachineImplementation::notifyInternalRunExit(BeltNameType belt)
{
    LineGate::Entry entry(m_gate);
    if (!usable())
    {
        return;
    }
    // Only the two known belts qualify, and only while the exit is not marked stopped; the event
    // carries the stop generation like those from runExitLocked.
    if ((belt == BELT_TOP || belt == BELT_BOTTOM) && !ignoredWhileStopped("Internal run", belt))
    {
        queue(machineOf(belt), EventPtr(new InternalRunExitEvent(m_stopGeneration)));
    }
}

void SingleLineStateMachineImplementation::notifyFull(bool)
{
    LineGate::Entry entry(m_gate);
    if (m_gate.stopped())
    {
        return;
    }
    // The argument is ignored and observers always get false.
    m_gate.notifyObservers([](ExitLogicObserverInterface* observer) { observer->notifyExitBeltFull(false); });
}

void SingleLineStateMachineImplementation::notifyTransfer(BeltNameType from, BeltNameType to)
{
    LineGate::Entry entry(m_gate);
    if (!usable())
    {
        return;
    }
    // The belt manager calls this after the switch back to DUAL to copy the top belt's record onto
    // the bottom.
    m_receiptManager->copyReceipt(from, to);
}

void SingleLineStateMachineImplementation::validateOccupied()
{
    // Occupied means only that the top belt is not empty; the bottom belt does not count.
    // Observers are told on every call, whether or not the value changed.
    const bool occupied = !m_beltManager->isEmpty(BELT_TOP);
    SCO_LOG("ExitLogic", DEBUG) << (occupied ? "Set Occupied" : "Clear Occupied");
    m_occupied = occupied;
    m_gate.notifyObservers([occupied](ExitLogicObserverInterface* observer) { observer->occupied(occupied); });
}

} // namespace exitLogic
} // namespace sco
} // namespace zarn
