#pragma once

#include <string>
#include <vector>

#include "LibInterfaces/Source/HardwareStatusInterface.h"

namespace zarn {
namespace sco {

// Hardware status of the controller boards, a container named "ControlBoard"
// with one part per board id. No board is known yet: no part names, and an OK
// status for any name.
class ControlBoardHardwareStatusImplementation : public HardwareStatusInterface
{
public:
    ~ControlBoardHardwareStatusImplementation() override;

    const std::string& getName() const override;
    const std::vector<std::string>& getNames() const override;
    const HardwareStatus& getHardwareStatus(std::string boardId) override;
    const std::string& getFirmwareVersion(std::string boardId) override;

private:
    std::vector<std::string> m_names;
    HardwareStatus m_status;
    std::string m_firmwareVersion;
};

} // namespace sco
} // namespace zarn
