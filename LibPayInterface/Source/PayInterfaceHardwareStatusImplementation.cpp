#include "LibPayInterface/Source/PayInterfaceHardwareStatusImplementation.h"

namespace zarn {
namespace sco {
namespace pay {

PayInterfaceHardwareStatusImplementation::PayInterfaceHardwareStatusImplementation()
    : FixedHardwareStatus("TormelServer")
{
}

PayInterfaceHardwareStatusImplementation::~PayInterfaceHardwareStatusImplementation() {}

} // namespace pay
} // namespace sco
} // namespace zarn
