#include "LibPayInterface/Source/PayInterfaceHardwareStatusImplementation.h"

#include "LibLogger/Source/Logger.h"
#include "LibPayInterface/Source/PayIoController.h"

namespace zarn {
namespace sco {
namespace pay {

PayInterfaceHardwareStatusImplementation::PayInterfaceHardwareStatusImplementation(PayIoController& controller)
    : m_status(HardwareStatusType::COMM, "No connection with Tormel Server", false), m_controller(controller)
{
}

PayInterfaceHardwareStatusImplementation::~PayInterfaceHardwareStatusImplementation() {}

const std::string& PayInterfaceHardwareStatusImplementation::getName() const
{
    static const std::string name("TormelServer");
    return name;
}

const std::vector<std::string>& PayInterfaceHardwareStatusImplementation::getNames() const
{
    static const std::vector<std::string> names;
    return names;
}

const HardwareStatus& PayInterfaceHardwareStatusImplementation::getHardwareStatus(std::string name)
{
    if (!name.empty())
    {
        SCO_LOG("PayInterfaceHardwareStatus", TRACE) << "Hardware status should not be called with name";
    }
    if (m_controller.getConnectionStatus())
    {
        m_status = HardwareStatus(HardwareStatusType::OK, "Tormel connection working", m_controller.getBlockFlag());
    }
    else
    {
        m_status =
            HardwareStatus(HardwareStatusType::COMM, "No connection with Tormel Server", m_controller.getBlockFlag());
    }
    return m_status;
}

const std::string& PayInterfaceHardwareStatusImplementation::getFirmwareVersion(std::string name)
{
    if (!name.empty())
    {
        SCO_LOG("PayInterfaceHardwareStatus", TRACE) << "getFirmwareVersion should not be called with name";
    }
    return m_firmwareVersion;
}

} // namespace pay
} // namespace sco
} // namespace zarn
