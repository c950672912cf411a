/*
 * Passes each light-tower button press to the proxy as the button's integer value.
 */
#include "LibPOSInterface/Source/LightTowerObserver.h"

#include "LibPOSInterface/Source/MessageProxy.h"

namespace zarn {
namespace sco {
namespace pos {

LightTowerObserver::~LightTowerObserver() {}

void LightTowerObserver::notifyHWButtonPressed(HWButtonType button)
{
    m_proxy.HWButtonPressed(static_cast<int>(button));
}

} // namespace pos
} // namespace sco
} // namespace zarn
