#include "LibPayInterface/Source/PayInterfaceHardwareStatusImplementation.h"

namespace zarn {
namespace sco {
namespace pay {

PayInterfaceHardwareStatusImplementation::~PayInterfaceHardwareStatusImplementation() {}

const std::string& PayInterfaceHardwareStatusImplementation::getName() const
{
    static const std::string name("TormelServer");
    return name;
}

const std::vector<std::string>& PayInterfaceHardwareStatusImplementation::getNames() const
{
    return m_names;
}

const HardwareStatus& PayInterfaceHardwareStatusImplementation::getHardwareStatus(std::string)
{
    return m_status;
}

const std::string& PayInterfaceHardwareStatusImplementation::getFirmwareVersion(std::string)
{
    return m_firmwareVersion;
}

} // namespace pay
} // namespace sco
} // namespace zarn
