#include "LibExitLogic/Source/ExitLogicControlInterface.h"
#include "LibFlowLogic/Source/ZelkanQuobel/StateMachineImplementation.h"
#include "LibInterfaces/Source/ServiceControlInterface.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// The tower signalling and the service commands keep their flags here; the
// choice of the signal and the commands' failure records are still to come.

bool StateMachineImplementation::help(bool on)
{
    m_help = on;
    updateLightTower();
    return true;
}

bool StateMachineImplementation::ageAccepted(int level)
{
    if (level > m_acceptedAgeLevel)
    {
        m_acceptedAgeLevel = level;
        m_age = false;
        updateLightTower();
    }
    return true;
}

bool StateMachineImplementation::signedOn(bool signedOn)
{
    m_signedOff = !signedOn;
    updateLightTower();
    return true;
}

void StateMachineImplementation::outOfUse(bool blocked)
{
    if (blocked != m_systemBlocked)
    {
        m_systemBlocked = blocked;
        updateLightTower();
    }
}

// On the exit logic's thread; the pointer is cleared at stop.
void StateMachineImplementation::notifyExitBeltFull()
{
    ExitLogicControlInterface* exitLogic = nullptr;
    {
        boost::lock_guard<boost::mutex> lock(m_sharedMutex);
        exitLogic = m_exitLogic;
    }
    if (exitLogic != nullptr)
    {
        exitLogic->switchExitBelt();
    }
}

bool StateMachineImplementation::startAllBelts()
{
    return m_service != nullptr && m_service->startAllBelts();
}

bool StateMachineImplementation::stopAllBelts()
{
    return m_service != nullptr && m_service->stopAllBelts();
}

bool StateMachineImplementation::controlBelt(int belt, std::string command)
{
    return m_service != nullptr && m_service->controlBelt(belt, command);
}

bool StateMachineImplementation::moveDividerArm()
{
    return m_service != nullptr && m_service->moveDividerArm();
}

void StateMachineImplementation::setLightTower(LightTowerControlInterface::SignallingEvent_t) {}

void StateMachineImplementation::updateLightTower() {}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
