/*
 * Serves the monitor's control interface by forwarding each query to the SystemMonitor handed to
 * init; until init runs, every query answers a default. A full-report request only sets an atomic
 * flag, and getAndResetPushStatus reads and clears it.
 */
#include "LibSystemMonitor/Source/SystemMonitorControlInterfaceImplementation.h"

#include "LibLogger/Source/Logger.h"
#include "LibSystemMonitor/Source/SystemMonitor.h"

namespace zarn {
namespace sco {

SystemMonitorControlInterfaceImplementation::SystemMonitorControlInterfaceImplementation()
    : m_pushStatus(false), m_systemMonitor(nullptr)
{
}

SystemMonitorControlInterfaceImplementation::~SystemMonitorControlInterfaceImplementation() {}

void SystemMonitorControlInterfaceImplementation::init(SystemMonitor* systemMonitor)
{
    m_systemMonitor = systemMonitor;
}

void SystemMonitorControlInterfaceImplementation::reportAllSystemStatus()
{
    SCO_LOG("SystemMonitorControlInterfaceImplementation", INFO) << "Recieived reportAllSystemStatus";
    m_pushStatus = true;
}

bool SystemMonitorControlInterfaceImplementation::getAndResetPushStatus()
{
    // exchange reads and clears in one atomic step, so each request is seen by exactly one call,
    // and two requests made before a read merge into one.
    return m_pushStatus.exchange(false);
}

HardwareStatus SystemMonitorControlInterfaceImplementation::getSystemStatus(const std::string& name)
{
    // The atomic pointer is loaded once, so the null check and the call use the same value.
    SystemMonitor* monitor = m_systemMonitor;
    if (monitor == nullptr)
    {
        return HardwareStatus();
    }
    // getHardwareStatus hands back a copy of the whole map, so the lookup runs on the copy; a name
    // not in it gives a default HardwareStatus.
    const std::map<std::string, HardwareStatus> all = monitor->getHardwareStatus();
    const auto it = all.find(name);
    return it == all.end() ? HardwareStatus() : it->second;
}

std::map<std::string, HardwareStatus> SystemMonitorControlInterfaceImplementation::getAllSystemStatus()
{
    SystemMonitor* monitor = m_systemMonitor;
    return monitor == nullptr ? std::map<std::string, HardwareStatus>() : monitor->getHardwareStatus();
}

bool SystemMonitorControlInterfaceImplementation::isBlocked()
{
    SystemMonitor* monitor = m_systemMonitor;
    return monitor != nullptr && monitor->getIsBlocked();
}

} // namespace sco
} // namespace zarn
