#pragma once

#include "LibInterfaces/Source/FixedHardwareStatus.h"

namespace zarn {
namespace sco {
namespace pay {

// Health of the payment-server link, a single device named "TormelServer".
// The link does not connect yet, so nothing can fail: the status is OK.
class PayInterfaceHardwareStatusImplementation : public FixedHardwareStatus
{
public:
    PayInterfaceHardwareStatusImplementation();
    ~PayInterfaceHardwareStatusImplementation() override;
};

} // namespace pay
} // namespace sco
} // namespace zarn
