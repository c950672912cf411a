#include "LibLightCurtain/Source/LightCurtainHardwareStatusImplementation.h"

namespace zarn {
namespace sco {

LightCurtainHardwareStatusImplementation::~LightCurtainHardwareStatusImplementation() {}

const std::string& LightCurtainHardwareStatusImplementation::getName() const
{
    // The hardware name has a blank, unlike the module name.
    static const std::string name("Light Curtain");
    return name;
}

const std::vector<std::string>& LightCurtainHardwareStatusImplementation::getNames() const
{
    return m_names;
}

const HardwareStatus& LightCurtainHardwareStatusImplementation::getHardwareStatus(std::string)
{
    return m_status;
}

const std::string& LightCurtainHardwareStatusImplementation::getFirmwareVersion(std::string)
{
    return m_firmwareVersion;
}

} // namespace sco
} // namespace zarn
