#include "LibLightTower/Source/LightTowerHardwareStatusImplementation.h"

namespace zarn {
namespace sco {

LightTowerHardwareStatusImplementation::LightTowerHardwareStatusImplementation()
    : FixedHardwareStatus("LightTower", "1.0.0")
{
}

LightTowerHardwareStatusImplementation::~LightTowerHardwareStatusImplementation() {}

} // namespace sco
} // namespace zarn
