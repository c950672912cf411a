#pragma once

#include "LibInterfaces/Source/LinkHardwareStatus.h"

namespace zarn {
namespace sco {
namespace pay {

class PayIoController;

// Health of the payment-server link, a single device named "TormelServer":
// OK while connected, COMM otherwise, with the configured block flag.
class PayInterfaceHardwareStatusImplementation : public LinkHardwareStatus
{
public:
    explicit PayInterfaceHardwareStatusImplementation(PayIoController& controller);
};

} // namespace pay
} // namespace sco
} // namespace zarn
