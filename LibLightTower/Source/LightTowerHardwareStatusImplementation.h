#pragma once

#include <string>
#include <vector>

#include "LibInterfaces/Source/HardwareStatusInterface.h"

namespace zarn {
namespace sco {

// Hardware status of the light tower, a single device named "LightTower". No
// tower controller exists yet, so the status stays OK.
class LightTowerHardwareStatusImplementation : public HardwareStatusInterface
{
public:
    LightTowerHardwareStatusImplementation();
    ~LightTowerHardwareStatusImplementation() override;

    const std::string& getName() const override;
    const std::vector<std::string>& getNames() const override;
    const HardwareStatus& getHardwareStatus(std::string name) override;
    const std::string& getFirmwareVersion(std::string name) override;

private:
    std::vector<std::string> m_names;
    HardwareStatus m_status;
    std::string m_firmwareVersion;
};

} // namespace sco
} // namespace zarn
