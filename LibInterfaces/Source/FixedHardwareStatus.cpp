/*
 * Serves fixed values: the name and firmware text given at construction, an empty name list, and a
 * default status (OK, no block) for whatever name is asked.
 */
#include "LibInterfaces/Source/FixedHardwareStatus.h"

namespace zarn {
namespace sco {

FixedHardwareStatus::FixedHardwareStatus(const std::string& name, const std::string& firmwareVersion)
    : m_name(name), m_firmwareVersion(firmwareVersion)
{
}

FixedHardwareStatus::~FixedHardwareStatus() {}

const std::string& FixedHardwareStatus::getName() const
{
    return m_name;
}

const std::vector<std::string>& FixedHardwareStatus::getNames() const
{
    return m_names;
}

const HardwareStatus& FixedHardwareStatus::getHardwareStatus(std::string)
{
    return m_status;
}

const std::string& FixedHardwareStatus::getFirmwareVersion(std::string)
{
    return m_firmwareVersion;
}

} // namespace sco
} // namespace zarn
