#pragma once

#include "LibInterfaces/Source/FixedHardwareStatus.h"

namespace zarn {
namespace sco {

// Hardware status of the light curtains, a container named "Light Curtain"
// with one part per curtain id. No curtain is known yet: no part names, and an
// OK status for any name.
class LightCurtainHardwareStatusImplementation : public FixedHardwareStatus
{
public:
    LightCurtainHardwareStatusImplementation();
    ~LightCurtainHardwareStatusImplementation() override;
};

} // namespace sco
} // namespace zarn
