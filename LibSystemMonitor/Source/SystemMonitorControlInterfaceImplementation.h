#pragma once

#include <atomic>
#include <map>
#include <string>

#include "LibInterfaces/Source/SystemMonitorControlInterface.h"

namespace zarn {
namespace sco {

class SystemMonitor;

// The system monitor's control interface; callable from any thread.
class SystemMonitorControlInterfaceImplementation : public SystemMonitorControlInterface
{
public:
    SystemMonitorControlInterfaceImplementation();
    ~SystemMonitorControlInterfaceImplementation() override;

    void reportAllSystemStatus() override;
    HardwareStatus getSystemStatus(const std::string& name) override;
    std::map<std::string, HardwareStatus> getAllSystemStatus() override;
    bool isBlocked() override;

    void init(SystemMonitor* systemMonitor);
    // Whether a full report was asked for since the last call.
    bool getAndResetPushStatus();

private:
    std::atomic<bool> m_pushStatus;
    std::atomic<SystemMonitor*> m_systemMonitor; // the owner
};

} // namespace sco
} // namespace zarn
