#include "LibAttendInterface/Source/AttendInterfaceHardwareStatusImplementation.h"

namespace zarn {
namespace sco {
namespace attend {

AttendInterfaceHardwareStatusImplementation::~AttendInterfaceHardwareStatusImplementation() {}

const std::string& AttendInterfaceHardwareStatusImplementation::getName() const
{
    static const std::string name("HalvekServer");
    return name;
}

const std::vector<std::string>& AttendInterfaceHardwareStatusImplementation::getNames() const
{
    return m_names;
}

const HardwareStatus& AttendInterfaceHardwareStatusImplementation::getHardwareStatus(std::string)
{
    return m_status;
}

const std::string& AttendInterfaceHardwareStatusImplementation::getFirmwareVersion(std::string)
{
    return m_firmwareVersion;
}

} // namespace attend
} // namespace sco
} // namespace zarn
