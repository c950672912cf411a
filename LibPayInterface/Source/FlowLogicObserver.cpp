/*
 * Forwards the flow logic's session-state and mode reports to the PayController given at
 * construction, which is held only by reference and so must outlive this observer.
 */
#include "LibPayInterface/Source/FlowLogicObserver.h"

#include "LibPayInterface/Source/PayController.h"

namespace zarn {
namespace sco {
namespace pay {

FlowLogicObserver::FlowLogicObserver(PayController& payController) : m_payController(payController) {}

FlowLogicObserver::~FlowLogicObserver() {}

void FlowLogicObserver::reportSessionState(SessionStateType state)
{
    m_payController.reportSessionState(state);
}

void FlowLogicObserver::reportMode(ModeType mode)
{
    m_payController.reportMode(mode);
}

} // namespace pay
} // namespace sco
} // namespace zarn
