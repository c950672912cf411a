#include "LibPOSInterface/Source/SensorObserver.h"

namespace zarn {
namespace sco {
namespace pos {

SensorObserver::~SensorObserver() {}

} // namespace pos
} // namespace sco
} // namespace zarn
