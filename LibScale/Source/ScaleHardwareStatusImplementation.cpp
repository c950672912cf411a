#include "LibScale/Source/ScaleHardwareStatusImplementation.h"

namespace zarn {
namespace sco {

ScaleHardwareStatusImplementation::~ScaleHardwareStatusImplementation() {}

const std::string& ScaleHardwareStatusImplementation::getName() const
{
    static const std::string name("Scale");
    return name;
}

const std::vector<std::string>& ScaleHardwareStatusImplementation::getNames() const
{
    return m_names;
}

const HardwareStatus& ScaleHardwareStatusImplementation::getHardwareStatus(std::string)
{
    return m_status;
}

const std::string& ScaleHardwareStatusImplementation::getFirmwareVersion(std::string)
{
    return m_firmwareVersion;
}

} // namespace sco
} // namespace zarn
