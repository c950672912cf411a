#pragma once

#include <string>

#include "LibInterfaces/Source/HardwareStatus.h"

namespace zarn {
namespace sco {

// Reports of the system monitor, made on its poll thread while it holds its
// lock: return promptly and do not call back into the monitor. Every report
// does nothing by default.
class SystemStatusObserverInterface
{
public:
    virtual ~SystemStatusObserverInterface() {}

    // New hardware, a changed status type, or every status on request.
    virtual void notifyStatusChange(const std::string& /*name*/, const HardwareStatus& /*status*/,
                                    bool /*systemBlocked*/)
    {
    }
    // A status that is still not OK, reported again.
    virtual void repeatStatusNotOk(const std::string& /*name*/, const HardwareStatus& /*status*/,
                                   bool /*systemBlocked*/)
    {
    }
    virtual void notifyFirmwareVersion(const std::string& /*name*/, const std::string& /*version*/) {}
    virtual void notifySystemBlocked(bool /*blocked*/) {}
};

} // namespace sco
} // namespace zarn
