#pragma once

#include "LibFlowLogic/Source/ZelkanQuobel/FlowLogicObserverInterface.h"

namespace zarn {
namespace sco {
namespace pay {

class PayController;

// The payment link's observer of the flow logic: session states and modes go
// to the pay-session filter at once.
class FlowLogicObserver : public FlowLogicObserverInterface
{
public:
    explicit FlowLogicObserver(PayController& payController);
    ~FlowLogicObserver() override;
    void reportSessionState(SessionStateType state) override;
    void reportMode(ModeType mode) override;

private:
    PayController& m_payController;
};

} // namespace pay
} // namespace sco
} // namespace zarn
