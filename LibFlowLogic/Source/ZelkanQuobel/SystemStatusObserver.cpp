/*
 * Adapts the system monitor's callbacks to the state machine. Only a change of the blocked state
 * is passed on, as outOfUse; the status, repeated-failure and firmware notices are ignored.
 */
#include "LibFlowLogic/Source/ZelkanQuobel/SystemStatusObserver.h"

#include "LibFlowLogic/Source/ZelkanQuobel/StateMachineInterface.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace flowLogic {

SystemStatusObserver::SystemStatusObserver(StateMachineInterface& stateMachine) : m_stateMachine(stateMachine) {}

SystemStatusObserver::~SystemStatusObserver() {}

void SystemStatusObserver::notifyStatusChange(const std::string&, const HardwareStatus&, bool) {}

void SystemStatusObserver::repeatStatusNotOk(const std::string&, const HardwareStatus&, bool) {}

void SystemStatusObserver::notifyFirmwareVersion(const std::string&, const std::string&) {}

// Runs on the system monitor's poll thread, under its lock.
void SystemStatusObserver::notifySystemBlocked(bool blocked)
{
    SCO_LOG("SystemStatusObserver", TRACE) << "In FlowLogic notifySystemBlocked: " << blocked;
    // The blocked flag is forwarded unchanged, so both blocking and unblocking go through
    // outOfUse.
    m_stateMachine.outOfUse(blocked);
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
