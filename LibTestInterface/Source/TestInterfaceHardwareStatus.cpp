/*
 * Keeps a single HardwareStatus for the test link. It starts as OFF with a waiting text and the
 * block flag set, and startTestFlow turns it to OK with an empty text; nothing in this file sets
 * it back.
 */
#include "LibTestInterface/Source/TestInterfaceHardwareStatus.h"

#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {

TestInterfaceHardwareStatus::TestInterfaceHardwareStatus()
    : m_status(HardwareStatusType::OFF, "Test interface waiting for flow start command", true)
{
}

TestInterfaceHardwareStatus::~TestInterfaceHardwareStatus() {}

const std::string& TestInterfaceHardwareStatus::getName() const
{
    static const std::string name("TestInterface");
    return name;
}

const std::vector<std::string>& TestInterfaceHardwareStatus::getNames() const
{
    // Empty, so no sub-device names are listed.
    static const std::vector<std::string> names;
    return names;
}

const HardwareStatus& TestInterfaceHardwareStatus::getHardwareStatus(std::string name)
{
    if (!name.empty())
    {
        SCO_LOG("Test_Interface", TRACE) << "getHardwareStatus should not be called with name";
    }
    // The same status is returned whatever name is passed.
    return m_status;
}

const std::string& TestInterfaceHardwareStatus::getFirmwareVersion(std::string name)
{
    if (!name.empty())
    {
        SCO_LOG("Test_Interface", TRACE) << "getFirmwareVersion should not be called with name";
    }
    // Nothing in this class assigns this string.
    return m_firmwareVersion;
}

void TestInterfaceHardwareStatus::startTestFlow()
{
    m_status.m_type = HardwareStatusType::OK;
    m_status.m_text.clear();
}

} // namespace sco
} // namespace zarn
