/*
 * Builds the payment-server link's status from a PayIoController. Both lambdas capture the
 * controller by reference, so the controller must outlive this object. They return its live
 * connection status and block flag.
 */
#include "LibPayInterface/Source/PayInterfaceHardwareStatusImplementation.h"

#include "LibPayInterface/Source/PayIoController.h"

namespace zarn {
namespace sco {
namespace pay {

PayInterfaceHardwareStatusImplementation::PayInterfaceHardwareStatusImplementation(PayIoController& controller)
    : LinkHardwareStatus("TormelServer", "Tormel connection working", "No connection with Tormel Server", "PayInterfaceHardwareStatus",
                         [&controller] { return controller.getConnectionStatus(); },
                         [&controller] { return controller.getBlockFlag(); })
{
}

} // namespace pay
} // namespace sco
} // namespace zarn
