#pragma once

#include <string>
#include <vector>

#include "LibInterfaces/Source/HardwareStatusInterface.h"

namespace zarn {
namespace sco {

// Hardware status of a device or container that cannot fail yet: a fixed name,
// no part names, an OK status that does not block for any name, and a fixed
// firmware text (empty when unknown). Devices derive from it and override what
// they really watch.
class FixedHardwareStatus : public HardwareStatusInterface
{
public:
    explicit FixedHardwareStatus(const std::string& name, const std::string& firmwareVersion = std::string());
    ~FixedHardwareStatus() override;

    const std::string& getName() const override;
    const std::vector<std::string>& getNames() const override;
    const HardwareStatus& getHardwareStatus(std::string name) override;
    const std::string& getFirmwareVersion(std::string name) override;

private:
    const std::string m_name;
    const std::vector<std::string> m_names;
    const HardwareStatus m_status;
    const std::string m_firmwareVersion;
};

} // namespace sco
} // namespace zarn
