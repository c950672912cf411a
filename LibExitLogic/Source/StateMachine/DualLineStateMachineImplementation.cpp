/*
 * Drives an exit made of a top belt and two bottom lanes, left and right. It turns control-board
 * input, session calls and belt-manager callbacks into events queued to three per-belt machines in
 * the shared scheduler. initLine must run first: it builds the receipt manager, the belt manager
 * and the three machines, then starts them. Lane choice for a session, handover when the active
 * lane fills, and the occupied flag all read fill state from the belt manager and receipt
 * ownership from the receipt manager. Most entry points hold a LineGate::Entry for their whole
 * body and send observer and statistics calls through the gate.
 */
#include "LibExitLogic/Source/StateMachine/DualLineStateMachineImplementation.h"

#include "LibControlBoard/Source/ControlBoardControlInterface.h"
#include "LibExitLogic/Source/ExitLogicObserverInterface.h"
#include "LibExitLogic/Source/StateMachine/DualLineBeltManager.h"
#include "LibExitLogic/Source/StateMachine/LineSettings.h"
#include "LibExitLogic/Source/StateMachine/ReceiptManager.h"
#include "LibExitLogic/Source/StateMachine/StateMachineEvents.h"
#include "LibInterfaces/Source/ScoStatisticsInterface.h"
#include "LibLogger/Source/LogText.h"
#include "LibLogger/Source/Logger.h"
#include "LibUtilities/Source/GenerateUuid.h"

namespace zarn {
namespace sco {
namespace exitLogic {

namespace {

// Events are shared pointers, so one event object can be queued to several machines, as start,
// runAllBelts and stopExit do.
typedef BeltScheduler::EventPtr EventPtr;

// Log text for belt-mode messages; any belt other than the three named ones, BELT_BOTTOM included,
// gets the undefined text.
std::string modeBeltText(BeltNameType belt)
{
    switch (belt)
    {
    case BELT_BOTTOM_LEFT:
        return "Bottom left";
    case BELT_BOTTOM_RIGHT:
        return "Bottom right";
    case BELT_TOP:
        return "Top";
    default:
        return "Undefined belttype";
    }
}

} // namespace

// Both lane machine ids stay -1 until initLine registers them with the scheduler; the top machine
// id is not declared in this class.
DualLineStateMachineImplementation::DualLineStateMachineImplementation(boost::asio::io_service* ioService,
                                                                       const LineOptions& options)
    : LineStateMachineBase(ioService, options)
    , m_bottomLeftMachine(-1)
    , m_bottomRightMachine(-1)
    , m_oneBelt(false)
    , m_moveDividerArmAtEndOfSession(false)
{
}

DualLineStateMachineImplementation::~DualLineStateMachineImplementation()
{
    // Runs inside this destructor, where virtual calls still reach this class's overrides such as
    // shutdownBeltManager.
    shutdownInDestructor("DualLineStateMachineImplementation");
}

std::string DualLineStateMachineImplementation::beltNameToString(BeltNameType belt)
{
    // BELT_BOTTOM is shown as "1"; every other belt, lanes and top included, uses beltDisplayName.
    return belt == BELT_BOTTOM ? std::string("1") : beltDisplayName(belt);
}

int DualLineStateMachineImplementation::machineOf(BeltNameType belt) const
{
    // Maps a belt to its scheduler machine id; any belt without a machine here, BELT_BOTTOM among
    // them, yields -1, the same value the lane ids hold before initLine.
    switch (belt)
    {
    case BELT_BOTTOM_LEFT:
        return m_bottomLeftMachine;
    case BELT_BOTTOM_RIGHT:
        return m_bottomRightMachine;
    case BELT_TOP:
        return m_topMachine;
    default:
        return -1;
    }
}

bool DualLineStateMachineImplementation::initLine(ConfigurationInterface* configuration,
                                                  ControlBoardControlInterface* controlBoard,
                                                  ControlBoardTypes::MachineConfiguration machineConfiguration)
{
    // One memory file per belt, keyed by belt name. The receipt manager is created and initialised
    // before the layout check, so it exists even when init fails.
    std::map<BeltNameType, std::string> files;
    files[BELT_BOTTOM_LEFT] = "/packBeltBottomLeftReceiptMemory.txt";
    files[BELT_BOTTOM_RIGHT] = "/packBeltBottomRightReceiptMemory.txt";
    files[BELT_TOP] = "/packBeltTopReceiptMemory.txt";
    m_receiptManager = std::make_shared<ReceiptManager>(m_ioService, files);
    m_receiptManager->init();

    ControlBoardTypes::BeltIdType bottomLeftBelt;
    bool inverted = false;
    // The machine configuration decides the layout. In the one-belt dual line, both lanes share
    // customer pack belt 1 and the divider-arm inversion defaults to off. In the dual line, the
    // left lane gets its own customer pack belt 2 and the inversion defaults to on. Any other exit
    // type fails before the belt manager or any machine is created.
    if (machineConfiguration.exitBeltType == ControlBoardTypes::MachineConfiguration::EB_one_belt_dual_line)
    {
        SCO_LOG("ExitLogic", DEBUG) << "Set beltID for pack belt: " << beltNameToString(BELT_BOTTOM_LEFT) << " to: "
                                    << 5 << ", since this is a one belt dual line exit belt according to machine configuration";
        m_oneBelt = true;
        inverted = readFlagSetting(configuration, "INVERT_DIVIDER_ARM_DIRECTION", 0);
        bottomLeftBelt = ControlBoardTypes::BI_customer_pack_belt_1;
    }
    else if (machineConfiguration.exitBeltType == ControlBoardTypes::MachineConfiguration::EB_dual_line)
    {
        SCO_LOG("ExitLogic", DEBUG) << "Set beltID for pack belt: " << beltNameToString(BELT_BOTTOM_LEFT) << " to: "
                                    << 6 << ", since this is a dual line exit belt according to machine configuration";
        m_oneBelt = false;
        inverted = readFlagSetting(configuration, "INVERT_DIVIDER_ARM_DIRECTION", 1);
        bottomLeftBelt = ControlBoardTypes::BI_customer_pack_belt_2;
    }
    else
    {
        SCO_LOG("ExitLogic", ERROR) << "Incorrect exit type according to machine configuration: "
                                    << static_cast<int>(machineConfiguration.exitBeltType) << ", init failed";
        return false;
    }

    // Built only once the layout is known, since it takes the inversion flag; this object is
    // passed as its observer.
    m_beltManager = std::make_shared<DualLineBeltManager>(
        static_cast<BeltManagerObserverInterface*>(this), controlBoard, inverted,
        lineEntry(),
        m_options.switchPause);

    // Bottom-lane timing stretches the configured length by the time the extra exit-belt length
    // takes at lane speed. For example, with 300 mm extra at 200 mm/s, extraSeconds is 1.5 and
    // bottomLengthMs is 5500 + 1500 = 7000. The empty timeout becomes 8 + 2 = 10 s, the partial
    // run 0.5 × 7000 = 3500 ms and the left sync run 0.7 × 7000 = 4900 ms. The full timeout gets
    // no extra time.
    const int lengthMs =
        readPositiveSetting(configuration, "ONE_BELT_DUAL_LINE_PACK_BELT_LENGTH_MS", 5500, kMaxBeltLengthMs);
    const int fullSec = readPositiveSetting(configuration, "PACK_BELT_FULL_TIMEOUT_SEC", 3);
    const int emptySec = readPositiveSetting(configuration, "PACK_BELT_EMPTY_TIMEOUT_SEC", 8);
    const double partialRatio = readPositiveSetting(configuration, "ONE_BELT_DUAL_LINE_PACK_BELT_PARTIAL_RUN_RATIO", 0.5);
    const double leftSyncRatio = readPositiveSetting(configuration, "ONE_BELT_DUAL_LINE_PACK_BELT_LEFT_SYNC_RUN_RATIO", 0.7);

    // The left lane's speed is used for the timing of both lanes.
    const uint16_t speed = DualLineBeltManager::getBeltSpeedMMS(BELT_BOTTOM_LEFT);
    const uint16_t additional = machineConfiguration.additionalExitBeltLength;
    const float extraSeconds = static_cast<float>(additional) / static_cast<float>(speed);
    const long bottomLengthMs = lengthMs + static_cast<long>(extraSeconds * 1000);
    // Adding 0.5 before the cast rounds a non-negative value half up, so 1.5 s adds 2 s and 1.4 s
    // adds 1 s to the empty timeout.
    const long extraWholeSeconds = static_cast<long>(extraSeconds + 0.5);
    const long emptyTimeoutSec = emptySec + extraWholeSeconds;
    const long partialMs = static_cast<long>(partialRatio * static_cast<double>(bottomLengthMs));
    const long leftSyncMs = static_cast<long>(leftSyncRatio * static_cast<double>(bottomLengthMs));
    SCO_LOG("ExitLogic", DEBUG) << "Adding: " << extraSeconds
                                << " seconds to belt timers to cover for additional belt length: "
                                << static_cast<double>(additional) << "mm at a speed of: " << speed << "mm/s";

    using boost::posix_time::milliseconds;
    using boost::posix_time::seconds;
    // Left lane: the motor chosen by the layout check, with the bottom-2 sensors for begin, end
    // and angled.
    BeltHardwareConfig left{bottomLeftBelt,
                            ControlBoardTypes::SI_exit_bottom_2_belt_begin,
                            ControlBoardTypes::SI_exit_bottom_2_belt_end,
                            ControlBoardTypes::SI_exit_bottom_2_belt_angled,
                            milliseconds(bottomLengthMs),
                            seconds(fullSec),
                            seconds(emptyTimeoutSec),
                            milliseconds(partialMs),
                            milliseconds(leftSyncMs),
                            BELT_BOTTOM_LEFT};
    // Machines are registered left, right, top; the scheduler starts only after all three exist.
    m_bottomLeftMachine = m_scheduler->addMachine(this, left, m_options.clock);
    SCO_LOG("ExitLogic", DEBUG) << "packBeltLengthMs: " << bottomLengthMs << "ms, packBeltEmptyTimeoutSec: "
                                << emptyTimeoutSec << "s";

    // The right lane differs from the left only in motor, sensors and sync ratio; with the default
    // 0.6 and a 7000 ms length its sync run is 4200 ms.
    const double rightSyncRatio =
        readPositiveSetting(configuration, "ONE_BELT_DUAL_LINE_PACK_BELT_RIGHT_SYNC_RUN_RATIO", 0.6);
    const long rightSyncMs = static_cast<long>(rightSyncRatio * static_cast<double>(bottomLengthMs));
    // Always customer pack belt 1, the same motor the left lane uses in the one-belt layout.
    BeltHardwareConfig right{ControlBoardTypes::BI_customer_pack_belt_1,
                             ControlBoardTypes::SI_exit_bottom_1_belt_begin,
                             ControlBoardTypes::SI_exit_bottom_1_belt_end,
                             ControlBoardTypes::SI_exit_bottom_1_belt_angled,
                             milliseconds(bottomLengthMs),
                             seconds(fullSec),
                             seconds(emptyTimeoutSec),
                             milliseconds(partialMs),
                             milliseconds(rightSyncMs),
                             BELT_BOTTOM_RIGHT};
    m_bottomRightMachine = m_scheduler->addMachine(this, right, m_options.clock);

    // The top belt reads the same length setting but without the extra exit-belt length. It
    // borrows the bottom-lane empty timeout, the partial run and the right lane's sync run.
    const int topLengthMs =
        readPositiveSetting(configuration, "ONE_BELT_DUAL_LINE_PACK_BELT_LENGTH_MS", 5500, kMaxBeltLengthMs);
    // The top belt has no sensors of its own, so all three sensor ids are set to -1 cast to the
    // sensor type.
    const ControlBoardTypes::SensorIdType none = static_cast<ControlBoardTypes::SensorIdType>(-1);
    BeltHardwareConfig top{ControlBoardTypes::BI_exit_belt_separator,
                           none,
                           none,
                           none,
                           milliseconds(topLengthMs),
                           seconds(fullSec),
                           seconds(emptyTimeoutSec),
                           milliseconds(partialMs),
                           milliseconds(rightSyncMs),
                           BELT_TOP};
    m_topMachine = m_scheduler->addMachine(this, top, m_options.clock);
    m_scheduler->start();

    // Read after the machines exist; endSession consults it to decide whether to switch away from
    // a non-empty active lane.
    m_moveDividerArmAtEndOfSession = readFlagSetting(configuration, "MOVE_DIVIDER_ARM_AT_END_OF_SESSION", 0);
    m_beltManager->start();
    // Observers first hear that the exit is free, and the line counts as initialised only after
    // every part has been started.
    m_gate.notifyObservers([](ExitLogicObserverInterface* observer) { observer->occupied(false); });
    m_initialized = true;
    SCO_LOG("ExitLogic", TRACE) << "Initialized";
    return true;
}

void DualLineStateMachineImplementation::start()
{
    LineGate::Entry entry(m_gate);
    if (!usable())
    {
        return;
    }
    // Occupied state is published from the lanes' current fill before the machines get
    // StartupDoneEvent.
    validateOccupied();
    SCO_LOG("ExitLogic", TRACE) << "Send StartupDoneEvent to stateMachines";
    const EventPtr event(new StartupDoneEvent());
    queue(m_bottomLeftMachine, event);
    queue(m_bottomRightMachine, event);
    queue(m_topMachine, event);
}

void DualLineStateMachineImplementation::shutdownBeltManager()
{
    if (m_beltManager)
    {
        m_beltManager->shutdown();
    }
}

bool DualLineStateMachineImplementation::runAllBelts()
{
    SCO_LOG("ExitLogic", DEBUG) << "runAllBelts called";
    // Nothing runs while start-up is pending; startupDone clears the flag just before calling
    // this.
    if (m_startupPending)
    {
        SCO_LOG("ExitLogic", DEBUG) << "runAllBelts ignored since we haven't started yet";
        return false;
    }
    // The top belt runs straight away, while both lanes get a delayed run; each event carries the
    // current stop generation.
    queue(m_topMachine, EventPtr(new RunExitEvent(m_stopGeneration)));
    const EventPtr delayed(new DelayedRunExitEvent(m_stopGeneration));
    queue(m_bottomRightMachine, delayed);
    queue(m_bottomLeftMachine, delayed);
    return true;
}

bool DualLineStateMachineImplementation::runExit()
{
    LineGate::Entry entry(m_gate);
    if (!usable())
    {
        return false;
    }
    SCO_LOG("ExitLogic", DEBUG) << "runExit called";
    // Also when start-up is not done yet: the flow wants the belts to run.
    clearExitStopped();
    if (m_startupPending)
    {
        SCO_LOG("ExitLogic", DEBUG) << "runExit ignored since we haven't started yet";
        return false;
    }
    queue(m_topMachine, EventPtr(new RunExitEvent(m_stopGeneration)));
    // Only the active lane gets the plain delayed run; each other lane gets the resume variant
    // flagged true. If the active belt is not a bottom lane, both lanes get the resume variant.
    const BeltNameType active = m_beltManager->getActiveBelt();
    SCO_LOG("ExitLogic", DEBUG) << "Send delayedRunEvent to: " << beltNameToString(active) << " since it's active";
    if (active == BELT_BOTTOM_LEFT || active == BELT_BOTTOM_RIGHT)
    {
        queue(machineOf(active), EventPtr(new DelayedRunExitEvent(m_stopGeneration)));
    }
    // A lane the stop cut mid-run goes on with its goods.
    const EventPtr resume(new DelayedRunExitEvent(m_stopGeneration, true));
    for (const BeltNameType lane : {BELT_BOTTOM_LEFT, BELT_BOTTOM_RIGHT})
    {
        if (lane != active)
        {
            queue(machineOf(lane), resume);
        }
    }
    return true;
}

bool DualLineStateMachineImplementation::stopExit()
{
    LineGate::Entry entry(m_gate);
    if (!usable())
    {
        return false;
    }
    SCO_LOG("ExitLogic", DEBUG) << "stopExit called";
    // Marked before any stop event is queued; runExit clears it again.
    markExitStopped();
    // One StopExitEvent object is shared by the top machine and both lanes.
    const EventPtr event(new StopExitEvent());
    queue(m_topMachine, event);
    const BeltNameType active = m_beltManager->getActiveBelt();
    SCO_LOG("ExitLogic", DEBUG) << "Send stopEvent to: " << beltNameToString(active) << " since it's active";
    if (active == BELT_BOTTOM_LEFT || active == BELT_BOTTOM_RIGHT)
    {
        queue(machineOf(active), event);
    }
    // The other lane too: on the one-belt layout a lane still running keeps
    // the shared motor on, and a lane with a motor of its own must not run on.
    for (const BeltNameType lane : {BELT_BOTTOM_LEFT, BELT_BOTTOM_RIGHT})
    {
        if (lane != active)
        {
            SCO_LOG("ExitLogic", DEBUG) << "Send stopEvent to: " << beltNameToString(lane) << " too";
            queue(machineOf(lane), event);
        }
    }
    return true;
}

void DualLineStateMachineImplementation::notifySensorState(const ControlBoardTypes::SensorIdType& sensor,
                                                           const ControlBoardTypes::SensorStateType& state)
{
    LineGate::Entry entry(m_gate);
    if (!usable())
    {
        return;
    }
    // Each sensor change becomes one event, sent to all three machines.
    const EventPtr event = sensorEvent(sensor, state);
    queue(m_bottomLeftMachine, event);
    queue(m_bottomRightMachine, event);
    queue(m_topMachine, event);
}

void DualLineStateMachineImplementation::notifyBeltMode(BeltNameType belt, BeltMode mode)
{
    LineGate::Entry entry(m_gate);
    // This checks only that the gate is not stopped, not usable(). Modes other than ARTICLE and
    // TRANSPORTATION are dropped.
    if (m_gate.stopped())
    {
        return;
    }
    if (mode == ARTICLE)
    {
        SCO_LOG("ExitLogic", DEBUG) << "Queue EnterArticleEvent: " << modeBeltText(belt);
        queue(machineOf(belt), EventPtr(new EnterArticleEvent()));
    }
    else if (mode == TRANSPORTATION)
    {
        SCO_LOG("ExitLogic", DEBUG) << "Queue EnterTransportationEvent: " << modeBeltText(belt);
        queue(machineOf(belt), EventPtr(new EnterTransportEvent()));
    }
}

void DualLineStateMachineImplementation::notifyInternalRunExit(BeltNameType belt)
{
    LineGate::Entry entry(m_gate);
    if (!usable())
    {
        return;
    }
    // When ignoredWhileStopped returns true for this belt, nothing is queued.
    if (ignoredWhileStopped("Internal run", belt))
    {
        return;
    }
    SCO_LOG("ExitLogic", DEBUG) << "Queue internalRunExitEvent: " << modeBeltText(belt);
    queue(machineOf(belt), EventPtr(new InternalRunExitEvent(m_stopGeneration)));
}

void DualLineStateMachineImplementation::notifyArticleRemoved(BeltNameType belt)
{
    LineGate::Entry entry(m_gate);
    if (!usable())
    {
        return;
    }
    SCO_LOG("ExitLogic", TRACE) << "Send run exit belt to top belt since article was removed from: "
                                << beltNameToString(belt);
    // Whichever lane lost the article, only the top belt is told to run.
    queue(m_topMachine, EventPtr(new RunExitEvent(m_stopGeneration)));
}

bool DualLineStateMachineImplementation::startBelt(BeltNameType belt, ControlBoardTypes::BeltIdType boardBelt)
{
    LineGate::Entry entry(m_gate);
    if (!usable())
    {
        return false;
    }
    SCO_LOG("ExitLogic", DEBUG) << "Tell belt manager that line: " << beltNameToString(belt)
                                << " has commanded to start belt with id: " << static_cast<int>(boardBelt)
                                << " and start it";
    // The belt manager is told first, then the board belt is set to low speed; the result is that
    // of the board call.
    m_beltManager->setBeltRunning(belt, true);
    return m_controlBoard->setBeltSpeed(boardBelt, ControlBoardTypes::BS_low, 100);
}

bool DualLineStateMachineImplementation::stopBelt(BeltNameType belt, ControlBoardTypes::BeltIdType boardBelt)
{
    LineGate::Entry entry(m_gate);
    if (!usable())
    {
        return false;
    }
    // On the one-belt layout both lanes drive the same motor. While the other lane still runs, a
    // lane's stop is only recorded, and the method returns true without touching the board.
    // Example: left stops while right runs, so the motor stays on. When right later stops, left is
    // no longer running, so the motor is set to zero.
    if (m_oneBelt && (belt == BELT_BOTTOM_LEFT || belt == BELT_BOTTOM_RIGHT))
    {
        const BeltNameType other = belt == BELT_BOTTOM_LEFT ? BELT_BOTTOM_RIGHT : BELT_BOTTOM_LEFT;
        if (m_beltManager->haveRunningBelt(other))
        {
            SCO_LOG("ExitLogic", DEBUG) << "line : " << beltNameToString(belt)
                                        << " commanded to stop belt but line: " << beltNameToString(other)
                                        << " is still running on belt, tell belt manager but let belt run";
            m_beltManager->setBeltRunning(belt, false);
            return true;
        }
    }
    SCO_LOG("ExitLogic", DEBUG) << "Tell belt manager that line : " << beltNameToString(belt)
                                << " has commanded to stop belt with id: " << static_cast<int>(boardBelt)
                                << " and stop it";
    m_beltManager->setBeltRunning(belt, false);
    return m_controlBoard->setBeltSpeed(boardBelt, ControlBoardTypes::BS_zero, 100);
}

bool DualLineStateMachineImplementation::getActOnRunExitEvent(BeltNameType)
{
    // Every belt acts on run-exit events in this layout.
    return true;
}

void DualLineStateMachineImplementation::startupDone()
{
    LineGate::Entry entry(m_gate);
    if (!usable())
    {
        return;
    }
    // Cleared before runAllBelts, which refuses to run while start-up is pending.
    m_startupPending = false;
    runAllBelts();
}

void DualLineStateMachineImplementation::notifyFull(bool otherBeltEmpty)
{
    LineGate::Entry entry(m_gate);
    // Full notices during start-up are dropped, not kept for later. This handler does not check
    // usable().
    if (m_startupPending)
    {
        SCO_LOG("ExitLogic", TRACE) << "Skip notifyFull with otherPackBeltEmpty: " << otherBeltEmpty
                                    << " since startup is not finished yet";
        return;
    }
    m_gate.notifyObservers(
        [otherBeltEmpty](ExitLogicObserverInterface* observer) { observer->notifyExitBeltFull(otherBeltEmpty); });
}

void DualLineStateMachineImplementation::validateOccupied()
{
    // Occupied only when both lanes are non-empty; one empty lane keeps the exit free. The value
    // is stored and sent to observers on every call, changed or not.
    const bool leftEmpty = m_beltManager->isEmpty(BELT_BOTTOM_LEFT);
    const bool occupied = !leftEmpty && !m_beltManager->isEmpty(BELT_BOTTOM_RIGHT);
    SCO_LOG("ExitLogic", DEBUG) << (occupied ? "Set Occupied" : "Clear Occupied");
    m_occupied = occupied;
    m_gate.notifyObservers([occupied](ExitLogicObserverInterface* observer) { observer->occupied(occupied); });
}

bool DualLineStateMachineImplementation::BeltNameType2ExitBeltType(BeltNameType belt, ExitLogicTypes::BeltType& type)
{
    // Only the two bottom lanes map. The top belt fails here, so notifyBeltStatus sends no
    // statistics for it.
    if (belt == BELT_BOTTOM_LEFT)
    {
        type = ExitLogicTypes::BOTTOM_LEFT;
        return true;
    }
    if (belt == BELT_BOTTOM_RIGHT)
    {
        type = ExitLogicTypes::BOTTOM_RIGHT;
        return true;
    }
    SCO_LOG("ExitLogic", ERROR) << "Unsupported BeltNameType ( " << static_cast<int>(belt) << ") for Dual Lane exit";
    return false;
}

bool DualLineStateMachineImplementation::BeltStatusType2ExitBeltState(BeltStatusType status,
                                                                      ExitLogicTypes::BeltState& state)
{
    // SEMI maps to PARTLY_FILLED; any other status leaves state unset and returns false.
    switch (status)
    {
    case EMPTY:
        state = ExitLogicTypes::EMPTY;
        return true;
    case SEMI:
        state = ExitLogicTypes::PARTLY_FILLED;
        return true;
    case FULL:
        state = ExitLogicTypes::FULL;
        return true;
    default:
        SCO_LOG("ExitLogic", ERROR) << "Undefined BeltStatusType: " << static_cast<int>(status);
        return false;
    }
}

bool DualLineStateMachineImplementation::isOkToUseBelt(const BeltNameType& belt, const std::string& receiptId)
{
    // A belt is usable when it is empty, or when it is not full and already holds this receipt. An
    // empty receipt id never matches, so a part-filled lane is then refused; a full lane is always
    // refused.
    const bool empty = m_beltManager->isEmpty(belt);
    const bool full = m_beltManager->isFull(belt);
    const bool haveReceipt = !receiptId.empty() && m_receiptManager->haveReceiptId(belt, receiptId);
    if (empty || (!full && haveReceipt))
    {
        SCO_LOG("ExitLogic", DEBUG) << "Belt: " << beltNameToString(belt)
                                    << " is ok to use since it's either empty or not full with a receiptID matching: "
                                    << peerLogText(receiptId) << ". beltEmpty: " << empty << ", beltFull: " << full
                                    << ", beltHaveReceiptID:" << haveReceipt;
        return true;
    }
    SCO_LOG("ExitLogic", DEBUG)
        << "Belt: " << beltNameToString(belt)
        << " is not ok to use since it's not matching criterias: empty or not full with a receiptID matching: "
        << peerLogText(receiptId) << ". beltEmpty: " << empty << ", beltFull: " << full
        << ", beltHaveReceiptID: " << haveReceipt;
    return false;
}

bool DualLineStateMachineImplementation::isOkToStartSession(const std::string& receiptId)
{
    LineGate::Entry entry(m_gate);
    if (!usable())
    {
        return false;
    }
    // The right lane is checked first and the left only if the right fails. startSession's order
    // instead depends on machine direction.
    return isOkToUseBelt(BELT_BOTTOM_RIGHT, receiptId) || isOkToUseBelt(BELT_BOTTOM_LEFT, receiptId);
}

void DualLineStateMachineImplementation::startSession(const std::string& receiptId)
{
    LineGate::Entry entry(m_gate);
    if (!usable())
    {
        return;
    }
    // Machine direction 1 counts as right and puts the left lane first; any other value puts the
    // right lane first.
    const bool right = m_machineConfiguration.machineDirection == 1;
    const BeltNameType priority = right ? BELT_BOTTOM_LEFT : BELT_BOTTOM_RIGHT;
    const BeltNameType other = right ? BELT_BOTTOM_RIGHT : BELT_BOTTOM_LEFT;
    SCO_LOG("ExitLogic", TRACE) << "Check if priority lane: " << beltNameToString(priority)
                                << " is OK to use first since machine direction is: " << (right ? "right" : "left");
    BeltNameType chosen;
    if (isOkToUseBelt(priority, receiptId))
    {
        chosen = priority;
    }
    else if (isOkToUseBelt(other, receiptId))
    {
        chosen = other;
    }
    else
    {
        SCO_LOG("ExitLogic", ERROR) << "Failed to Start session with receipt ID: " << peerLogText(receiptId);
        // Even on failure the occupied state is republished before returning.
        validateOccupied();
        return;
    }
    m_beltManager->setActiveBelt(chosen);
    // An empty lane starts a new customer with a fresh UUID. A lane already holding goods keeps
    // its current customer id, so this receipt joins that customer.
    const std::string customerId =
        m_beltManager->isEmpty(chosen) ? generateUuid() : m_receiptManager->getCustomerId(chosen);
    m_receiptManager->onStartSession(chosen, receiptId, customerId);
    validateOccupied();
    // chosen is always one of the two lanes here, so the two-way choice covers every case.
    const ExitLogicTypes::BeltType type =
        chosen == BELT_BOTTOM_LEFT ? ExitLogicTypes::BOTTOM_LEFT : ExitLogicTypes::BOTTOM_RIGHT;
    reportSessionExitBelt(type, customerId, receiptId);
}

void DualLineStateMachineImplementation::endSession(bool)
{
    LineGate::Entry entry(m_gate);
    if (!usable())
    {
        return;
    }
    // The flag is not used. Sessions on empty lanes are closed and occupied state is refreshed.
    // When the setting is on, a non-empty active lane makes switchExitBelt try the other lane,
    // which it may still refuse.
    endSessionOnEmptyBelts(*m_beltManager);
    validateOccupied();
    if (m_moveDividerArmAtEndOfSession && !m_beltManager->isEmpty(m_beltManager->getActiveBelt()))
    {
        switchExitBelt();
    }
}

bool DualLineStateMachineImplementation::allowSwitch(BeltNameType from, BeltNameType to)
{
    // The target must be empty, or not full and sharing the source lane's receipt.
    const bool allowed =
        m_beltManager->isEmpty(to) || (!m_beltManager->isFull(to) && m_receiptManager->isSameReceipt(from, to));
    if (allowed)
    {
        SCO_LOG("ExitLogic", DEBUG) << "allow switch from: " << beltNameToString(from) << " to: "
                                    << beltNameToString(to) << " since " << beltNameToString(to)
                                    << " is either empty or semi full with same receipt as " << beltNameToString(from);
    }
    else
    {
        SCO_LOG("ExitLogic", DEBUG) << "Do not allow switch from: " << beltNameToString(from) << " to: "
                                    << beltNameToString(to) << " since " << beltNameToString(to)
                                    << " is neither empty nor semi full with same receipt as " << beltNameToString(from);
    }
    return allowed;
}

bool DualLineStateMachineImplementation::switchExitBelt()
{
    LineGate::Entry entry(m_gate);
    if (!usable())
    {
        return false;
    }
    const BeltNameType active = m_beltManager->getActiveBelt();
    // Only a bottom lane can be switched away from, and the other lane is its only target.
    if (active != BELT_BOTTOM_LEFT && active != BELT_BOTTOM_RIGHT)
    {
        SCO_LOG("ExitLogic", DEBUG) << "Failed to perform switch exit belt request since neither: "
                                    << beltNameToString(BELT_BOTTOM_LEFT) << " nor: "
                                    << beltNameToString(BELT_BOTTOM_RIGHT) << " are active at the moment";
        return false;
    }
    const BeltNameType other = active == BELT_BOTTOM_LEFT ? BELT_BOTTOM_RIGHT : BELT_BOTTOM_LEFT;
    if (!allowSwitch(active, other))
    {
        SCO_LOG("ExitLogic", DEBUG) << "Switch from: " << beltNameToString(active) << " to: "
                                    << beltNameToString(other) << " not allowed";
        return false;
    }
    SCO_LOG("ExitLogic", DEBUG) << "Switch exit belt from active belt: " << beltNameToString(active)
                                << " to desired belt: " << beltNameToString(other);
    // Observers hear of the arm move as soon as the switch is started, and the method returns true
    // then.
    m_beltManager->startSwitchBeltsThread(active, other);
    SCO_LOG("ExitLogic", DEBUG) << "Notify observers that divider arm moved";
    m_gate.notifyObservers([](ExitLogicObserverInterface* observer) { observer->dividerArmMoved(); });
    return true;
}

void DualLineStateMachineImplementation::notifyBeltStatus(BeltNameType belt, BeltStatusType status)
{
    LineGate::Entry entry(m_gate);
    if (!usable())
    {
        return;
    }
    if (status == EMPTY)
    {
        // An emptied lane's receipt data is updated first, so the customer id below is read after
        // onEmptyBelt has run.
        m_receiptManager->onEmptyBelt(belt);
    }
    ExitLogicTypes::BeltType type;
    ExitLogicTypes::BeltState state;
    const bool typeOk = BeltNameType2ExitBeltType(belt, type);
    const bool stateOk = BeltStatusType2ExitBeltState(status, state);
    if (typeOk && stateOk)
    {
        const std::string customerId = m_receiptManager->getCustomerId(belt);
        // The statistics pointer and values are copied into the deferred call, which checks for
        // null when it runs, not now.
        ScoStatisticsInterface* statistics = m_statistics;
        m_gate.defer([statistics, customerId, type, state] {
            if (statistics != nullptr)
            {
                statistics->reportBeltStatus(customerId, type, state);
            }
        });
    }
    else
    {
        SCO_LOG("ExitLogic", WARNING) << "Belt statistics ignored since failure in type conversion(s)";
    }
    // The belt manager gets the new status before the handover checks below read lane state from
    // it.
    m_beltManager->notifyBeltStatus(belt, status);

    // Handover rules apply to bottom lanes only. If the active lane turns FULL, full is always
    // reported, with otherBeltEmpty meaning the other lane would accept a switch. If the inactive
    // lane turns EMPTY while the active lane is full, full is reported with true.
    const BeltNameType active = m_beltManager->getActiveBelt();
    if (belt == BELT_BOTTOM_LEFT || belt == BELT_BOTTOM_RIGHT)
    {
        const bool left = belt == BELT_BOTTOM_LEFT;
        const BeltNameType other = left ? BELT_BOTTOM_RIGHT : BELT_BOTTOM_LEFT;
        if (status == FULL && active == belt)
        {
            if (allowSwitch(belt, other))
            {
                SCO_LOG("ExitLogic", TRACE)
                    << (left ? "Bottom left belt is full and was active lane, bottom right lane is empty or semi full "
                               "with same receipt as bottom left, notifyFull with otherBeltEmpty true"
                             : "Bottom right belt is full and was active lane, bottom left lane is empty or semi full "
                               "with same receipt as bottom right, notifyFull with otherBeltEmpty true");
                notifyFull(true);
            }
            else
            {
                SCO_LOG("ExitLogic", TRACE)
                    << (left ? "Bottom left belt is full and was active lane, bottom right is not empty or semi full "
                               "with same receipt as bottom left, notifyFull with otherBeltEmpty false"
                             : "Bottom right belt is full and was active lane, bottom left is not empty or semi full "
                               "with same receipt as bottom right, notifyFull with otherBeltEmpty false");
                notifyFull(false);
            }
        }
        else if (status == EMPTY && active == other)
        {
            // Example: right is active and full and left turns EMPTY, so notifyFull(true) is sent.
            // If right were only SEMI, nothing would be reported.
            if (m_beltManager->isFull(other))
            {
                SCO_LOG("ExitLogic", TRACE)
                    << (left ? "Bottom left belt is empty when bottom right is active and full, notifyFull with "
                               "otherBeltEmpty true"
                             : "Bottom right belt is empty when bottom left is active and full, notifyFull with "
                               "otherBeltEmpty true");
                notifyFull(true);
            }
            else
            {
                SCO_LOG("ExitLogic", TRACE)
                    << (left ? "Bottom left is empty when bottom right is active but not full, don't do anything for now"
                             : "Bottom right is empty when bottom left is active but not full, don't do anything for "
                               "now");
            }
        }
    }
    // Occupied state is refreshed after every status, the top belt's included.
    validateOccupied();
}

void DualLineStateMachineImplementation::notifyTransfer(BeltNameType from, BeltNameType to)
{
    LineGate::Entry entry(m_gate);
    if (!usable())
    {
        return;
    }
    SCO_LOG("ExitLogic", TRACE) << "NotifyTransfer from: " << beltNameToString(from) << " to: "
                                << beltNameToString(to);
    // Only an open session on the source lane is copied; otherwise the target keeps its own
    // receipt data.
    if (m_receiptManager->isOpen(from))
    {
        SCO_LOG("ExitLogic", TRACE) << beltNameToString(from) << " has an open receipt session, copy session to "
                                    << beltNameToString(to);
        m_receiptManager->copyReceipt(from, to);
    }
}

} // namespace exitLogic
} // namespace sco
} // namespace zarn
