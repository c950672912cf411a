#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "LibInterfaces/Source/HardwareStatusInterface.h"

namespace zarn {
namespace sco {

class LightCurtainController;

// Hardware status of the light curtains, a container named "Light Curtain"
// with one part per curtain id, derived on each call from the curtain's
// controller. Returned references stay valid until the next call.
class LightCurtainHardwareStatusImplementation : public HardwareStatusInterface
{
public:
    typedef std::map<int, std::shared_ptr<LightCurtainController>> Controllers;

    explicit LightCurtainHardwareStatusImplementation(const Controllers& controllers);
    ~LightCurtainHardwareStatusImplementation() override;

    const std::string& getName() const override;
    const std::vector<std::string>& getNames() const override;
    const HardwareStatus& getHardwareStatus(std::string name) override;
    const std::string& getFirmwareVersion(std::string name) override;

private:
    std::map<int, HardwareStatus> m_hardwareStatuses;
    const Controllers& m_lightCurtainControllers;
    mutable std::vector<std::string> m_names;
    std::string m_firmwareVersion;
};

} // namespace sco
} // namespace zarn
