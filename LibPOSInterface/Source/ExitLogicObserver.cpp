/*
 * Passes occupancy and divider-arm events from the exit logic straight to the MessageProxy, on the
 * calling thread and without posting.
 */
#include "LibPOSInterface/Source/ExitLogicObserver.h"

#include "LibPOSInterface/Source/MessageProxy.h"

namespace zarn {
namespace sco {
namespace pos {

ExitLogicObserver::~ExitLogicObserver() {}

void ExitLogicObserver::occupied(bool occupied)
{
    m_proxy.occupied(occupied);
}

void ExitLogicObserver::dividerArmMoved()
{
    m_proxy.dividerArmMoved();
}

} // namespace pos
} // namespace sco
} // namespace zarn
