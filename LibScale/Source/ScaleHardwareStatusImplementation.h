#pragma once

#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "LibInterfaces/Source/HardwareStatus.h"
#include "LibInterfaces/Source/HardwareStatusInterface.h"

namespace zarn {
namespace sco {

class ScaleController;

// Hardware status of the scales: a container named "Scale" with one part per
// scale id. Called by the system monitor's polling thread only; returned
// references stay valid until the next call of the same operation.
class ScaleHardwareStatusImplementation : public HardwareStatusInterface
{
public:
    explicit ScaleHardwareStatusImplementation(const std::list<std::shared_ptr<ScaleController>>* controllers);
    ~ScaleHardwareStatusImplementation() override;

    const std::string& getName() const override;
    const std::vector<std::string>& getNames() const override;
    const HardwareStatus& getHardwareStatus(std::string name) override;
    const std::string& getFirmwareVersion(std::string name) override;

private:
    std::map<std::string, HardwareStatus> m_statusCache;
    const std::list<std::shared_ptr<ScaleController>>* m_scaleControllers;
    mutable std::vector<std::string> m_names;
    std::string m_firmwareVersion;
    HardwareStatus m_unknownStatus;
};

} // namespace sco
} // namespace zarn
