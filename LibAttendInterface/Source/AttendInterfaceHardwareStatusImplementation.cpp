#include "LibAttendInterface/Source/AttendInterfaceHardwareStatusImplementation.h"

namespace zarn {
namespace sco {
namespace attend {

AttendInterfaceHardwareStatusImplementation::AttendInterfaceHardwareStatusImplementation()
    : FixedHardwareStatus("HalvekServer")
{
}

AttendInterfaceHardwareStatusImplementation::~AttendInterfaceHardwareStatusImplementation() {}

} // namespace attend
} // namespace sco
} // namespace zarn
