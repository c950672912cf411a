#pragma once

#include "LibInterfaces/Source/FixedHardwareStatus.h"

namespace zarn {
namespace sco {

// Hardware status of the scales, a container named "Scale" with one part per
// scale id. No scale is known yet: no part names, and an OK status for any.
class ScaleHardwareStatusImplementation : public FixedHardwareStatus
{
public:
    ScaleHardwareStatusImplementation();
    ~ScaleHardwareStatusImplementation() override;
};

} // namespace sco
} // namespace zarn
