#include "LibPayInterface/Source/FlowLogicObserver.h"

namespace zarn {
namespace sco {
namespace pay {

FlowLogicObserver::~FlowLogicObserver() {}

} // namespace pay
} // namespace sco
} // namespace zarn
