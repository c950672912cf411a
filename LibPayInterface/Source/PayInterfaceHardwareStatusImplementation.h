#pragma once

#include <string>
#include <vector>

#include "LibInterfaces/Source/HardwareStatusInterface.h"

namespace zarn {
namespace sco {
namespace pay {

class PayIoController;

// Health of the payment-server link, a single device named "TormelServer":
// OK while connected, COMM otherwise, with the configured block flag.
class PayInterfaceHardwareStatusImplementation : public HardwareStatusInterface
{
public:
    explicit PayInterfaceHardwareStatusImplementation(PayIoController& controller);
    ~PayInterfaceHardwareStatusImplementation() override;

    const std::string& getName() const override;
    const std::vector<std::string>& getNames() const override;
    const HardwareStatus& getHardwareStatus(std::string name) override;
    const std::string& getFirmwareVersion(std::string name) override;

private:
    HardwareStatus m_status;
    PayIoController& m_controller;
    std::string m_firmwareVersion;
};

} // namespace pay
} // namespace sco
} // namespace zarn
