#pragma once

#include <functional>
#include <string>
#include <vector>

#include "LibInterfaces/Source/HardwareStatusInterface.h"

namespace zarn {
namespace sco {

// Health of a client link to a server, a single device: OK while connected,
// COMM otherwise, each with the link's own text, and the configured block
// flag either way.
class LinkHardwareStatus : public HardwareStatusInterface
{
public:
    LinkHardwareStatus(const std::string& name, const std::string& workingText, const std::string& noConnectionText,
                       const char* logComponent, std::function<bool()> connected, std::function<bool()> blockFlag);
    ~LinkHardwareStatus() override;

    const std::string& getName() const override;
    const std::vector<std::string>& getNames() const override;
    const HardwareStatus& getHardwareStatus(std::string name) override;
    const std::string& getFirmwareVersion(std::string name) override;

private:
    const std::string m_name;
    const std::string m_workingText;
    const std::string m_noConnectionText;
    const char* const m_logComponent;
    const std::function<bool()> m_connected;
    const std::function<bool()> m_blockFlag;
    const std::vector<std::string> m_names;
    HardwareStatus m_status;
    const std::string m_firmwareVersion;
};

} // namespace sco
} // namespace zarn
