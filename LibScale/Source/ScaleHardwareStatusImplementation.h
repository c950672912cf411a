#pragma once

#include <string>
#include <vector>

#include "LibInterfaces/Source/HardwareStatusInterface.h"

namespace zarn {
namespace sco {

// Hardware status of the scales, a container named "Scale" with one part per
// scale id. No scale is known yet: no part names, and an OK status for any.
class ScaleHardwareStatusImplementation : public HardwareStatusInterface
{
public:
    ~ScaleHardwareStatusImplementation() override;

    const std::string& getName() const override;
    const std::vector<std::string>& getNames() const override;
    const HardwareStatus& getHardwareStatus(std::string scaleId) override;
    const std::string& getFirmwareVersion(std::string scaleId) override;

private:
    std::vector<std::string> m_names;
    HardwareStatus m_status;
    std::string m_firmwareVersion;
};

} // namespace sco
} // namespace zarn
