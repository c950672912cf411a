#include "LibFlowLogic/Source/ZelkanQuobel/ExitLogicObserver.h"

namespace zarn {
namespace sco {
namespace flowLogic {

ExitLogicObserver::~ExitLogicObserver() {}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
