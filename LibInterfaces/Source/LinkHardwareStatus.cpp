/*
 * Reports a link's health by calling the connected and block functors on each status poll and
 * rebuilding the stored status from their answers. The name and texts are fixed at construction.
 */
#include "LibInterfaces/Source/LinkHardwareStatus.h"

#include <utility>

#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {

// Until the first poll, the status is COMM with the no-connection text and no block.
LinkHardwareStatus::LinkHardwareStatus(const std::string& name, const std::string& workingText,
                                       const std::string& noConnectionText, const char* logComponent,
                                       std::function<bool()> connected, std::function<bool()> blockFlag)
    : m_name(name)
    , m_workingText(workingText)
    , m_noConnectionText(noConnectionText)
    , m_logComponent(logComponent)
    , m_connected(std::move(connected))
    , m_blockFlag(std::move(blockFlag))
    , m_status(HardwareStatusType::COMM, noConnectionText, false)
{
}

LinkHardwareStatus::~LinkHardwareStatus() {}

const std::string& LinkHardwareStatus::getName() const
{
    return m_name;
}

const std::vector<std::string>& LinkHardwareStatus::getNames() const
{
    return m_names;
}

const HardwareStatus& LinkHardwareStatus::getHardwareStatus(std::string name)
{
    if (!name.empty())
    {
        SCO_LOG(m_logComponent, TRACE) << "Hardware status should not be called with name";
    }
    if (m_connected())
    {
        // The returned reference points at m_status, which the next call overwrites.
        m_status = HardwareStatus(HardwareStatusType::OK, m_workingText, m_blockFlag());
    }
    else
    {
        m_status = HardwareStatus(HardwareStatusType::COMM, m_noConnectionText, m_blockFlag());
    }
    return m_status;
}

const std::string& LinkHardwareStatus::getFirmwareVersion(std::string name)
{
    if (!name.empty())
    {
        SCO_LOG(m_logComponent, TRACE) << "getFirmwareVersion should not be called with name";
    }
    // m_firmwareVersion is never assigned, so this is always empty.
    return m_firmwareVersion;
}

} // namespace sco
} // namespace zarn
