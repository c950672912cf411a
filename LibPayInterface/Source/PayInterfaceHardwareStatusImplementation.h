#pragma once

#include <string>
#include <vector>

#include "LibInterfaces/Source/HardwareStatusInterface.h"

namespace zarn {
namespace sco {
namespace pay {

// Health of the payment-server link, a single device named "TormelServer".
// The link does not connect yet, so nothing can fail: the status is OK.
class PayInterfaceHardwareStatusImplementation : public HardwareStatusInterface
{
public:
    ~PayInterfaceHardwareStatusImplementation() override;

    const std::string& getName() const override;
    const std::vector<std::string>& getNames() const override;
    const HardwareStatus& getHardwareStatus(std::string name) override;
    const std::string& getFirmwareVersion(std::string name) override;

private:
    std::vector<std::string> m_names;
    HardwareStatus m_status;
    std::string m_firmwareVersion;
};

} // namespace pay
} // namespace sco
} // namespace zarn
