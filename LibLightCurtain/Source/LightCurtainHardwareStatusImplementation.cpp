#include "LibLightCurtain/Source/LightCurtainHardwareStatusImplementation.h"

namespace zarn {
namespace sco {

// The hardware name has a blank, unlike the module name.
LightCurtainHardwareStatusImplementation::LightCurtainHardwareStatusImplementation()
    : FixedHardwareStatus("Light Curtain")
{
}

LightCurtainHardwareStatusImplementation::~LightCurtainHardwareStatusImplementation() {}

} // namespace sco
} // namespace zarn
