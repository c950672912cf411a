#pragma once

#include "LibInterfaces/Source/FixedHardwareStatus.h"

namespace zarn {
namespace sco {
namespace attend {

// Health of the attendant-server link, a single device named "HalvekServer".
// The link does not connect yet, so nothing can fail: the status is OK.
class AttendInterfaceHardwareStatusImplementation : public FixedHardwareStatus
{
public:
    AttendInterfaceHardwareStatusImplementation();
    ~AttendInterfaceHardwareStatusImplementation() override;
};

} // namespace attend
} // namespace sco
} // namespace zarn
