#pragma once

#include "LibInterfaces/Source/FixedHardwareStatus.h"

namespace zarn {
namespace sco {

// Hardware status of the light tower, a single device named "LightTower". No
// tower controller exists yet, so the status stays OK.
class LightTowerHardwareStatusImplementation : public FixedHardwareStatus
{
public:
    LightTowerHardwareStatusImplementation();
    ~LightTowerHardwareStatusImplementation() override;
};

} // namespace sco
} // namespace zarn
