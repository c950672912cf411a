#pragma once

#include "LibFlowLogic/Source/ZelkanQuobel/FlowLogicObserverInterface.h"

namespace zarn {
namespace sco {
namespace pos {

class MessageProxy;

// The POS link's observer of the flow logic: copies each report and posts it
// to the proxy's worker thread, so the reports reach the POS in the order the
// flow logic made them and no message is built on the flow logic's thread.
class FlowLogicObserver : public FlowLogicObserverInterface
{
public:
    explicit FlowLogicObserver(MessageProxy& proxy) : m_proxy(proxy) {}
    ~FlowLogicObserver() override;

    void occupied(bool occupied) override;
    void reportSessionState(SessionStateType state) override;
    void reportMode(ModeType mode) override;

private:
    MessageProxy& m_proxy;
};

} // namespace pos
} // namespace sco
} // namespace zarn
