#include "LibPOSInterface/Source/FlowLogicObserver.h"

namespace zarn {
namespace sco {
namespace pos {

FlowLogicObserver::~FlowLogicObserver() {}

} // namespace pos
} // namespace sco
} // namespace zarn
