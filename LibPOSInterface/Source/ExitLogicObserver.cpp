#include "LibPOSInterface/Source/ExitLogicObserver.h"

namespace zarn {
namespace sco {
namespace pos {

ExitLogicObserver::~ExitLogicObserver() {}

} // namespace pos
} // namespace sco
} // namespace zarn
