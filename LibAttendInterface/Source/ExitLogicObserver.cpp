/*
 * Passes the exit logic's belt and divider-arm events straight to the message proxy.
 */
#include "LibAttendInterface/Source/ExitLogicObserver.h"

#include "LibAttendInterface/Source/AttendMessageProxy.h"

namespace zarn {
namespace sco {
namespace attend {

ExitLogicObserver::ExitLogicObserver(AttendMessageProxy& proxy) : m_proxy(proxy) {}

ExitLogicObserver::~ExitLogicObserver() {}

// The customer and receipt ids are ignored; only the belt reaches the proxy.
void ExitLogicObserver::sessionExitBelt(ExitLogicTypes::BeltType belt, const std::string&, const std::string&)
{
    m_proxy.sessionExitBelt(belt);
}

void ExitLogicObserver::dividerArmMoved()
{
    m_proxy.dividerArmMoved();
}

} // namespace attend
} // namespace sco
} // namespace zarn
