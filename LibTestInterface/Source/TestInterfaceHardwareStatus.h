#pragma once

#include <string>
#include <vector>

#include "LibInterfaces/Source/HardwareStatusInterface.h"

namespace zarn {
namespace sco {

// Status face of the test link, a single device named "TestInterface": it
// blocks with "Test interface waiting for flow start command" until the test
// client starts its flow. It is not registered with the system monitor.
class TestInterfaceHardwareStatus : public HardwareStatusInterface
{
public:
    TestInterfaceHardwareStatus();
    ~TestInterfaceHardwareStatus() override;

    const std::string& getName() const override;
    const std::vector<std::string>& getNames() const override;
    // A single device: a name is logged and otherwise ignored.
    const HardwareStatus& getHardwareStatus(std::string name) override;
    const std::string& getFirmwareVersion(std::string name) override;
    // OK with an empty text; the block flag stays as it was.
    virtual void startTestFlow();

private:
    HardwareStatus m_status;
    std::string m_firmwareVersion;
};

} // namespace sco
} // namespace zarn
