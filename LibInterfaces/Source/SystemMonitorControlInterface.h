#pragma once

#include <map>
#include <string>

#include "LibInterfaces/Source/HardwareStatus.h"

namespace zarn {
namespace sco {

// Requests into the system monitor; callable from any thread.
class SystemMonitorControlInterface
{
public:
    virtual ~SystemMonitorControlInterface() {}

    // The next poll reports every known status.
    virtual void reportAllSystemStatus() = 0;
    // The last polled status of the name; a default status for an unknown name.
    virtual HardwareStatus getSystemStatus(const std::string& name) = 0;
    virtual std::map<std::string, HardwareStatus> getAllSystemStatus() = 0;
    virtual bool isBlocked() = 0;
};

} // namespace sco
} // namespace zarn
