/*
 * Turns operator, service and exit-logic events into light-tower signals and belt or divider-arm
 * commands. help, ageAccepted, signedOn and outOfUse change a flag and call updateLightTower,
 * which picks one signalling event from the mode, the flags and the session state and hands it to
 * setLightTower. Belt and arm commands pass their result through serviceCommand, which files an
 * extended error record when a command fails. These entry points check m_stopping first and, after
 * stop, answer false or return without effect. notifyExitBeltFull instead posts its work to the
 * timer service.
 */
#include "LibExitLogic/Source/ExitLogicControlInterface.h"
#include "LibFlowLogic/Source/ZelkanQuobel/StateMachineImplementation.h"
#include "LibInterfaces/Source/ServiceControlInterface.h"
#include "LibLogger/Source/Logger.h"
#include "LibUtilities/Source/ExtendedErrorInformation/ExtendedErrorInfo.h"
#include "LibUtilities/Source/ExtendedErrorInformation/ExtendedErrorInfoLogger.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// Tags every log line in this file with the class name.
#define SM_LOG(level) SCO_LOG("StateMachineImplementation", level)

namespace {

const char* const kBeltFailure = "Nak due to belt handling hardware communication error";
const char* const kArmFailure = "Nak due to divider arm handling hardware communication error";

// Builds an ExtendedErrorInfo with the given code and text and hands it to the logger singleton as
// a pending record.
void fileRecord(int code, const char* description)
{
    boost::shared_ptr<ExtendedErrorInfo> record(new ExtendedErrorInfo(code));
    record->m_description << description;
    ExtendedErrorInfoLoggerSingleton()->addPendingExtendedErrorInfo(record);
}

} // namespace

// After stop the tower entry points are dropped: the tower module may have
// stopped already.
bool StateMachineImplementation::help(bool on)
{
    if (m_stopping)
    {
        return false;
    }
    m_help = on;
    updateLightTower();
    return true;
}

bool StateMachineImplementation::ageAccepted(int level)
{
    if (m_stopping)
    {
        return false;
    }
    // A positive level can only raise the accepted level. With accepted 2, level 3 raises it to 3
    // and clears the age flag, while level 1 changes nothing but still returns true.
    if (level > 0)
    {
        if (level > m_acceptedAgeLevel)
        {
            m_acceptedAgeLevel = level;
            m_age = false;
            updateLightTower();
        }
    }
    else if (m_acceptedAgeLevel < m_currentAgeLevel)
    {
        // Level 0 or below accepts whatever level is current: with current 4 and accepted 2,
        // accepted becomes 4. If accepted is already at or above current, nothing changes.
        m_acceptedAgeLevel = m_currentAgeLevel.load();
        m_age = false;
        updateLightTower();
    }
    return true;
}

bool StateMachineImplementation::signedOn(bool signedOn)
{
    if (m_stopping)
    {
        return false;
    }
    m_signedOff = !signedOn;
    updateLightTower();
    return true;
}

void StateMachineImplementation::outOfUse(bool blocked)
{
    if (m_stopping)
    {
        return;
    }
    // exchange stores the new value and returns the old one, so the tower is refreshed only on a
    // real change; a second outOfUse(true) does nothing.
    if (m_systemBlocked.exchange(blocked) != blocked)
    {
        updateLightTower();
    }
}

// Called on the exit logic's own thread: the switch runs later on the I/O
// service, never back into the exit logic while it reports.
void StateMachineImplementation::notifyExitBeltFull()
{
    // The lambda captures this and runs later on the timer work queue.
    postTimerWork([this] {
        ExitLogicControlInterface* exitLogic = nullptr;
        {
            // Only the pointer is read under the lock; switchExitBelt is called after the lock is
            // released.
            boost::lock_guard<boost::mutex> lock(m_sharedMutex);
            exitLogic = m_exitLogic;
        }
        if (exitLogic != nullptr && exitLogic->switchExitBelt())
        {
            SM_LOG(TRACE) << "Pack belt notified full, move divider arm";
        }
        else
        {
            SM_LOG(TRACE) << "Pack belt notified full but I'm NOT able to move divider arm.....ignore";
        }
    });
}

// Success returns true. Failure files record 206 with the given text and returns false.
bool StateMachineImplementation::serviceCommand(bool done, const char* description)
{
    if (done)
    {
        return true;
    }
    fileRecord(206, description);
    return false;
}

// After stop the belt commands answer false without reaching the service.
bool StateMachineImplementation::startAllBelts()
{
    // A missing service counts as a failed command and files the record as well. After stop, the
    // && stops before the service or the record is reached.
    return !m_stopping && serviceCommand(m_service != nullptr && m_service->startAllBelts(), kBeltFailure);
}

bool StateMachineImplementation::stopAllBelts()
{
    return !m_stopping && serviceCommand(m_service != nullptr && m_service->stopAllBelts(), kBeltFailure);
}

// Only the belts of the board and the three speeds reach the service.
bool StateMachineImplementation::controlBelt(int belt, std::string command)
{
    // Belts 0 to 6 and the exact strings Zero, Low and High pass; belt 7 or the command "low"
    // files record 200 and returns false. This check runs before m_stopping, so a bad request is
    // refused and recorded even after stop.
    if (belt < 0 || belt > 6 || (command != "Zero" && command != "Low" && command != "High"))
    {
        SM_LOG(WARNING) << "controlBelt refused, belt: " << belt << ", command: " << command;
        fileRecord(200, "Nak due to non supported parameter value");
        return false;
    }
    return !m_stopping && serviceCommand(m_service != nullptr && m_service->controlBelt(belt, command), kBeltFailure);
}

bool StateMachineImplementation::moveDividerArm()
{
    return !m_stopping && serviceCommand(m_service != nullptr && m_service->moveDividerArm(), kArmFailure);
}

void StateMachineImplementation::setLightTower(LightTowerControlInterface::SignallingEvent_t event)
{
    // Does nothing unless the SCO is configured to control the tower and a tower is attached.
    if (!m_scoControlsLightTower || m_lightTower == nullptr)
    {
        return;
    }
    // Color and optional signal both come from the tower's own configuration for the event. A
    // signal of 0 turns the bell off; any other value turns it on and is passed as the bell value.
    const LightTowerControlInterface::LightColorDefinitions_t color = m_lightTower->getConfiguredColor(event);
    m_lightTower->lightOn(color, LightTowerControlInterface::LIGHT_TOWER_OPERATOR_SCO);
    const int signal = m_lightTower->getConfiguredOptionalSignal(event);
    m_lightTower->setBell(signal != 0, LightTowerControlInterface::LIGHT_TOWER_OPERATOR_SCO, static_cast<unsigned>(signal));
}

// The decision and its commands are one step, so the tower ends with the
// decision for the flags as they were last written.
void StateMachineImplementation::updateLightTower()
{
    boost::lock_guard<boost::mutex> towerLock(m_towerMutex);
    ModeType mode;
    SessionStateType state;
    {
        // Mode and session state are copied under m_sharedMutex, which is released again before
        // any tower call; m_towerMutex is always taken first here.
        boost::lock_guard<boost::mutex> lock(m_sharedMutex);
        mode = m_mode;
        state = m_currentSessionState;
    }
    // Checks run in priority order: cashier mode, then signed off, then hardware blocked, then
    // help, and the session state decides only when none of these holds. For example, a signed-off
    // station with help set still shows the out-of-use event.
    int event = 0;
    if (mode == ModeType::CASHIER)
    {
        SM_LOG(DEBUG) << "_LightTower CASHIER";
        event = 8;
    }
    else if (m_signedOff)
    {
        SM_LOG(DEBUG) << "_LightTower OUT OF USE";
        event = 9;
    }
    else if (m_systemBlocked)
    {
        SM_LOG(DEBUG) << "_LightTower HW OUT OF USE";
        event = 10;
    }
    else if (m_help)
    {
        SM_LOG(DEBUG) << "_LightTower HELP";
        event = 2;
    }
    else
    {
        switch (state)
        {
        case SessionStateType::CLOSED:
            // In CLOSED an occupied exit takes precedence over the plain closed event.
            if (m_exitOccupied)
            {
                SM_LOG(DEBUG) << "_LightTower OCCUPIED";
                event = 11;
            }
            else
            {
                SM_LOG(DEBUG) << "_LightTower CLOSED";
                event = 3;
            }
            break;
        case SessionStateType::OPEN:
            // The age flag changes the event only in OPEN and PAY.
            SM_LOG(DEBUG) << (m_age ? "_LightTower AGE" : "_LightTower OPEN");
            event = m_age ? 12 : 4;
            break;
        case SessionStateType::PAY:
            SM_LOG(DEBUG) << (m_age ? "_LightTower AGE" : "_LightTower PAY");
            event = m_age ? 13 : 5;
            break;
        case SessionStateType::ERROR:
        {
            // The error type is read once so the log line and the switch use the same value.
            const ErrorType type = m_errorType;
            SM_LOG(DEBUG) << "_LightTower ERROR, Error type:" << static_cast<int>(type);
            switch (type)
            {
            case ErrorType::INC:
                event = 27;
                break;
            case ErrorType::AWAY:
                event = 28;
                break;
            case ErrorType::TOUCH:
                event = 29;
                break;
            case ErrorType::SCAN:
                event = 30;
                break;
            // Any other error type falls back to the generic error event.
            default:
                event = 6;
                break;
            }
            break;
        }
        case SessionStateType::ABUSE:
            SM_LOG(DEBUG) << "_LightTower ABUSE";
            event = 7;
            break;
        default:
            // An unknown state returns before setLightTower, so the tower keeps its previous
            // signal.
            SM_LOG(ERROR) << "Don't know how to set light tower, session state: " << static_cast<int>(state);
            return;
        }
    }
    setLightTower(static_cast<LightTowerControlInterface::SignallingEvent_t>(event));
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
