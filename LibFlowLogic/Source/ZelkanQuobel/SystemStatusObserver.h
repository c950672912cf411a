#pragma once

#include "LibInterfaces/Source/SystemStatusObserverInterface.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// The flow logic's observer of the system monitor: only the blocked state of
// the station matters to it (the station's out-of-use state).
class SystemStatusObserver : public SystemStatusObserverInterface
{
public:
    ~SystemStatusObserver() override;

    void notifyStatusChange(const std::string& name, const HardwareStatus& status, bool systemBlocked) override;
    void repeatStatusNotOk(const std::string& name, const HardwareStatus& status, bool systemBlocked) override;
    void notifyFirmwareVersion(const std::string& name, const std::string& version) override;
    void notifySystemBlocked(bool blocked) override;
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
