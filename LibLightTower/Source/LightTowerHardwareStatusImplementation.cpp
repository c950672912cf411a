#include "LibLightTower/Source/LightTowerHardwareStatusImplementation.h"

namespace zarn {
namespace sco {

LightTowerHardwareStatusImplementation::LightTowerHardwareStatusImplementation() : m_firmwareVersion("1.0.0") {}

LightTowerHardwareStatusImplementation::~LightTowerHardwareStatusImplementation() {}

const std::string& LightTowerHardwareStatusImplementation::getName() const
{
    static const std::string name("LightTower");
    return name;
}

const std::vector<std::string>& LightTowerHardwareStatusImplementation::getNames() const
{
    return m_names;
}

const HardwareStatus& LightTowerHardwareStatusImplementation::getHardwareStatus(std::string)
{
    return m_status;
}

const std::string& LightTowerHardwareStatusImplementation::getFirmwareVersion(std::string)
{
    return m_firmwareVersion;
}

} // namespace sco
} // namespace zarn
