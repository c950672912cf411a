#include "LibFlowLogic/Source/ZelkanQuobel/LightCurtainObserver.h"

namespace zarn {
namespace sco {
namespace flowLogic {

LightCurtainObserver::~LightCurtainObserver() {}

void LightCurtainObserver::notifyObjectEnter(int) {}

void LightCurtainObserver::notifyObjectLeave(int, uint16_t) {}

void LightCurtainObserver::notifyObjectDetails(int, uint16_t, uint16_t, uint16_t, uint32_t, uint32_t) {}

void LightCurtainObserver::notifyContourStored(int, const std::string&, const std::string&) {}

void LightCurtainObserver::notifyArticleHeightInfo(int, int) {}

void LightCurtainObserver::notifyRollingArticleDetected(int) {}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
