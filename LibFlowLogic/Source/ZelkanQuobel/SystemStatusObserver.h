#pragma once

#include "LibInterfaces/Source/SystemStatusObserverInterface.h"

namespace zarn {
namespace sco {
namespace flowLogic {

class StateMachineInterface;

// The flow logic's observer of the system monitor: only the blocked state of
// the station matters to it (the station's out-of-use state).
class SystemStatusObserver : public SystemStatusObserverInterface
{
public:
    explicit SystemStatusObserver(StateMachineInterface& stateMachine);
    ~SystemStatusObserver() override;

    void notifyStatusChange(const std::string& name, const HardwareStatus& status, bool systemBlocked) override;
    void repeatStatusNotOk(const std::string& name, const HardwareStatus& status, bool systemBlocked) override;
    void notifyFirmwareVersion(const std::string& name, const std::string& version) override;
    void notifySystemBlocked(bool blocked) override;

private:
    StateMachineInterface& m_stateMachine;
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
