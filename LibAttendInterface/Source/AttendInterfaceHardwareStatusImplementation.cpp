#include "LibAttendInterface/Source/AttendInterfaceHardwareStatusImplementation.h"

#include "LibAttendInterface/Source/AttendIoController.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace attend {

namespace {

const char* const kNoConnection = "No connection with Halvek Server";

} // namespace

AttendInterfaceHardwareStatusImplementation::AttendInterfaceHardwareStatusImplementation(
    AttendIoController& controller)
    : m_status(HardwareStatusType::COMM, kNoConnection, false), m_controller(controller)
{
}

AttendInterfaceHardwareStatusImplementation::~AttendInterfaceHardwareStatusImplementation() {}

const std::string& AttendInterfaceHardwareStatusImplementation::getName() const
{
    static const std::string name("HalvekServer");
    return name;
}

const std::vector<std::string>& AttendInterfaceHardwareStatusImplementation::getNames() const
{
    static const std::vector<std::string> names;
    return names;
}

const HardwareStatus& AttendInterfaceHardwareStatusImplementation::getHardwareStatus(std::string name)
{
    if (!name.empty())
    {
        SCO_LOG("Attend_Interface", TRACE) << "Hardware status should not be called with name";
    }
    if (m_controller.getConnectionStatus())
    {
        m_status = HardwareStatus(HardwareStatusType::OK, "Working", m_controller.getBlockFlag());
    }
    else
    {
        m_status = HardwareStatus(HardwareStatusType::COMM, kNoConnection, m_controller.getBlockFlag());
    }
    return m_status;
}

const std::string& AttendInterfaceHardwareStatusImplementation::getFirmwareVersion(std::string name)
{
    if (!name.empty())
    {
        SCO_LOG("Attend_Interface", TRACE) << "getFirmwareVersion should not be called with name";
    }
    return m_firmwareVersion;
}

} // namespace attend
} // namespace sco
} // namespace zarn
