/*
 * Passes control-board sensor changes to the proxy as plain ints.
 */
#include "LibPOSInterface/Source/SensorObserver.h"

#include "LibPOSInterface/Source/MessageProxy.h"

namespace zarn {
namespace sco {
namespace pos {

SensorObserver::~SensorObserver() {}

void SensorObserver::notifySensorState(const ControlBoardTypes::SensorIdType& sensor,
                                       const ControlBoardTypes::SensorStateType& state)
{
    // Both enum values are cast to int, so the proxy sees only their numeric values.
    m_proxy.notifySensorState(static_cast<int>(sensor), static_cast<int>(state));
}

} // namespace pos
} // namespace sco
} // namespace zarn
