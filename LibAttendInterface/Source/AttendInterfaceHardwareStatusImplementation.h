#pragma once

#include "LibInterfaces/Source/LinkHardwareStatus.h"

namespace zarn {
namespace sco {
namespace attend {

class AttendIoController;

// Health of the attendant-server link, a single device named "HalvekServer":
// OK while connected, COMM otherwise, with the configured block flag.
class AttendInterfaceHardwareStatusImplementation : public LinkHardwareStatus
{
public:
    explicit AttendInterfaceHardwareStatusImplementation(AttendIoController& controller);
};

} // namespace attend
} // namespace sco
} // namespace zarn
