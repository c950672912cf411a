#include "LibPOSInterface/Source/LightTowerObserver.h"

namespace zarn {
namespace sco {
namespace pos {

LightTowerObserver::~LightTowerObserver() {}

} // namespace pos
} // namespace sco
} // namespace zarn
