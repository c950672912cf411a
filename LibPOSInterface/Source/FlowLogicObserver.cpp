#include "LibPOSInterface/Source/FlowLogicObserver.h"

#include "LibPOSInterface/Source/MessageProxy.h"

namespace zarn {
namespace sco {
namespace pos {

FlowLogicObserver::~FlowLogicObserver() {}

void FlowLogicObserver::occupied(bool occupied)
{
    MessageProxy* proxy = &m_proxy;
    m_proxy.getIO_service()->post([proxy, occupied] { proxy->occupied(occupied); });
}

void FlowLogicObserver::reportSessionState(SessionStateType state)
{
    MessageProxy* proxy = &m_proxy;
    m_proxy.getIO_service()->post([proxy, state] { proxy->reportSessionState(state); });
}

void FlowLogicObserver::reportMode(ModeType mode)
{
    MessageProxy* proxy = &m_proxy;
    m_proxy.getIO_service()->post([proxy, mode] { proxy->reportMode(mode); });
}

} // namespace pos
} // namespace sco
} // namespace zarn
