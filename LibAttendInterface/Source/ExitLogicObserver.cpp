#include "LibAttendInterface/Source/ExitLogicObserver.h"

namespace zarn {
namespace sco {
namespace attend {

ExitLogicObserver::~ExitLogicObserver() {}

} // namespace attend
} // namespace sco
} // namespace zarn
