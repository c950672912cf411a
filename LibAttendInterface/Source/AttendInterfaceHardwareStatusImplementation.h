#pragma once

#include <string>
#include <vector>

#include "LibInterfaces/Source/HardwareStatusInterface.h"

namespace zarn {
namespace sco {
namespace attend {

class AttendIoController;

// Health of the attendant-server link, a single device named "HalvekServer":
// OK while connected, COMM otherwise, with the configured block flag.
class AttendInterfaceHardwareStatusImplementation : public HardwareStatusInterface
{
public:
    explicit AttendInterfaceHardwareStatusImplementation(AttendIoController& controller);
    ~AttendInterfaceHardwareStatusImplementation() override;

    const std::string& getName() const override;
    const std::vector<std::string>& getNames() const override;
    const HardwareStatus& getHardwareStatus(std::string name) override;
    const std::string& getFirmwareVersion(std::string name) override;

private:
    HardwareStatus m_status;
    AttendIoController& m_controller;
    std::string m_firmwareVersion;
};

} // namespace attend
} // namespace sco
} // namespace zarn
