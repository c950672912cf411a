#include "LibScale/Source/ScaleHardwareStatusImplementation.h"

namespace zarn {
namespace sco {

ScaleHardwareStatusImplementation::ScaleHardwareStatusImplementation() : FixedHardwareStatus("Scale") {}

ScaleHardwareStatusImplementation::~ScaleHardwareStatusImplementation() {}

} // namespace sco
} // namespace zarn
