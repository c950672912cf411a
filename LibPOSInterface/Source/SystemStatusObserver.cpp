#include "LibPOSInterface/Source/SystemStatusObserver.h"

namespace zarn {
namespace sco {
namespace pos {

SystemStatusObserver::~SystemStatusObserver() {}

} // namespace pos
} // namespace sco
} // namespace zarn
