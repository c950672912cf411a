#include "LibControlBoard/Source/ControlBoardHardwareStatusImplementation.h"

namespace zarn {
namespace sco {

ControlBoardHardwareStatusImplementation::ControlBoardHardwareStatusImplementation()
    : FixedHardwareStatus("ControlBoard")
{
}

ControlBoardHardwareStatusImplementation::~ControlBoardHardwareStatusImplementation() {}

} // namespace sco
} // namespace zarn
