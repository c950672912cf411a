#pragma once

#include "LibInterfaces/Source/SystemStatusObserverInterface.h"

namespace zarn {
namespace sco {
namespace pos {

class MessageProxy;

// The POS link's observer of the system monitor: every status it reports
// becomes a "System status" to the POS, on the monitor's thread.
class SystemStatusObserver : public SystemStatusObserverInterface
{
public:
    explicit SystemStatusObserver(MessageProxy& proxy) : m_proxy(proxy) {}
    ~SystemStatusObserver() override;

    void notifyStatusChange(const std::string& name, const HardwareStatus& status, bool blocked) override;
    void repeatStatusNotOk(const std::string& name, const HardwareStatus& status, bool blocked) override;
    void notifyFirmwareVersion(const std::string& name, const std::string& version) override;
    void notifySystemBlocked(bool blocked) override;

private:
    MessageProxy& m_proxy;
};

} // namespace pos
} // namespace sco
} // namespace zarn
