#include "LibControlBoard/Source/ControlBoardHardwareStatusImplementation.h"

namespace zarn {
namespace sco {

ControlBoardHardwareStatusImplementation::~ControlBoardHardwareStatusImplementation() {}

const std::string& ControlBoardHardwareStatusImplementation::getName() const
{
    static const std::string name("ControlBoard");
    return name;
}

const std::vector<std::string>& ControlBoardHardwareStatusImplementation::getNames() const
{
    return m_names;
}

const HardwareStatus& ControlBoardHardwareStatusImplementation::getHardwareStatus(std::string)
{
    return m_status;
}

const std::string& ControlBoardHardwareStatusImplementation::getFirmwareVersion(std::string)
{
    return m_firmwareVersion;
}

} // namespace sco
} // namespace zarn
