#include "LibAttendInterface/Source/FlowLogicObserverImpl.h"

namespace zarn {
namespace sco {
namespace attend {

FlowLogicObserverImpl::~FlowLogicObserverImpl() {}

} // namespace attend
} // namespace sco
} // namespace zarn
