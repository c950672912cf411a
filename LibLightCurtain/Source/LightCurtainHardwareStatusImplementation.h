#pragma once

#include <string>
#include <vector>

#include "LibInterfaces/Source/HardwareStatusInterface.h"

namespace zarn {
namespace sco {

// Hardware status of the light curtains, a container named "Light Curtain"
// with one part per curtain id. No curtain is known yet: no part names, and an
// OK status for any name.
class LightCurtainHardwareStatusImplementation : public HardwareStatusInterface
{
public:
    ~LightCurtainHardwareStatusImplementation() override;

    const std::string& getName() const override;
    const std::vector<std::string>& getNames() const override;
    const HardwareStatus& getHardwareStatus(std::string curtain) override;
    const std::string& getFirmwareVersion(std::string curtain) override;

private:
    std::vector<std::string> m_names;
    HardwareStatus m_status;
    std::string m_firmwareVersion;
};

} // namespace sco
} // namespace zarn
