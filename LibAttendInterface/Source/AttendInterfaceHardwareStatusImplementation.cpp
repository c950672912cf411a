/*
 * Builds the attendant-server link's hardware status from the generic LinkHardwareStatus, with
 * fixed device texts and two callbacks that read the connection state and block flag from the I/O
 * controller. The controller is captured by reference and must outlive this object.
 */
#include "LibAttendInterface/Source/AttendInterfaceHardwareStatusImplementation.h"

#include "LibAttendInterface/Source/AttendIoController.h"

namespace zarn {
namespace sco {
namespace attend {

AttendInterfaceHardwareStatusImplementation::AttendInterfaceHardwareStatusImplementation(AttendIoController& controller)
    : LinkHardwareStatus("HalvekServer", "Working", "No connection with Halvek Server", "Attend_Interface",
                         [&controller] { return controller.getConnectionStatus(); },
                         [&controller] { return controller.getBlockFlag(); })
{
}

} // namespace attend
} // namespace sco
} // namespace zarn
