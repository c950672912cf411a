/*
 * Relays the system monitor's reports to the proxy. Status changes and their repeats use the same
 * proxy call, while firmware versions and the blocked flag each have their own.
 */
#include "LibPOSInterface/Source/SystemStatusObserver.h"

#include "LibPOSInterface/Source/MessageProxy.h"

namespace zarn {
namespace sco {
namespace pos {

SystemStatusObserver::~SystemStatusObserver() {}

void SystemStatusObserver::notifyStatusChange(const std::string& name, const HardwareStatus& status, bool blocked)
{
    m_proxy.notifyStatusChange(name, status, blocked);
}

// A repeated not-OK status is forwarded exactly like a change, so every repeat reaches the proxy
// again.
void SystemStatusObserver::repeatStatusNotOk(const std::string& name, const HardwareStatus& status, bool blocked)
{
    m_proxy.notifyStatusChange(name, status, blocked);
}

void SystemStatusObserver::notifyFirmwareVersion(const std::string& name, const std::string& version)
{
    m_proxy.notifyFirmwareVersion(name, version);
}

void SystemStatusObserver::notifySystemBlocked(bool blocked)
{
    m_proxy.notifySystemBlocked(blocked);
}

} // namespace pos
} // namespace sco
} // namespace zarn
